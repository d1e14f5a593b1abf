/*
 * Runs one exchange of a practice conversation: finds the learner's newest message, checks which
 * anchor words or drill markers it used, then sends a system prompt and the tail of the history to
 * the model and parses the reply. The model call is passed in as a function, so the exchange
 * itself does not depend on the network; the command wrapper supplies one that calls DeepSeek
 * through the blocking pool. One list of anchor words feeds both the usage check and the prompt.
 */
#include "app/practice/chat_commands.h"

#include "app/state/app_state.h"
#include "app/state/secrets.h"
#include "core/drill_text.h"
#include "core/lang_code.h"
#include "lang-ja/shared.h"
#include "model-deepseek/deepseek_client.h"
#include "store/sqlite_store.h"

namespace tessoru {

namespace dlg = tessoru_core::dialogue;
using tessoru_core::lang::Lang;
using tessoru_core::lang::Token;
using tessoru_core::model::Role;
using tessoru_core::model::Turn;

void DialogueDto::write_json(tessoru_base::json::Writer& w) const {
  w.begin_object();
  w.field("reply", reply);
  // The key is written in both cases, with null for no recast, so the answer has the same keys
  // every time.
  w.key("recast");
  if (recast) {
    w.begin_object();
    w.field("wrong", recast->wrong);
    w.field("right", recast->right);
    w.field("note", recast->note);
    w.end_object();
  } else {
    w.null();
  }
  w.field("used", used);
  w.field("used_target", used_target);
  w.end_object();
}

std::optional<std::string> ask_deepseek(const std::string& key,
                                        const std::optional<std::string>& model,
                                        std::span<const Turn> turns) {
  tessoru_model_deepseek::DeepSeekClient client(key);
  // Without a name the client keeps the model it was constructed with.
  if (model) client = std::move(client).with_model(*model);
  return client.reply(turns);
}

std::optional<std::string> model_name(AppState& state) {
  // Unset, the preference is the first model Settings offers, the one it shows as chosen.
  if (!state.store) return std::nullopt;
  return state.store->get_pref("deepseek_model").value_or(std::string(kShownModel));
}

std::vector<std::string> anchor_words(AppState& state, const tessoru_core::clock::Clock& clock) {
  std::vector<std::string> words;
  if (!state.store) return words;
  const std::int64_t secs = clock.now_secs();
  // Due times are compared in whole minutes: 125 seconds gives minute 2, and a clock before the
  // epoch counts as minute 0.
  const std::int64_t minute = secs < 0 ? 0 : secs / 60;
  auto items = state.store->due_ready(Lang::ja, clock.today(), minute);
  if (items.empty()) {
    items = state.store->practiced_recent(Lang::ja, static_cast<std::int64_t>(dlg::kAnchorWords));
  }
  for (auto& item : items) {
    // The due list comes back without a limit, so it is cut here; the fallback query already takes
    // the limit.
    if (words.size() == dlg::kAnchorWords) break;
    words.push_back(std::move(item.lemma));
  }
  return words;
}

std::optional<DialogueDto> dialogue(AppState& state, const std::vector<TurnDto>& history,
                                    const std::optional<std::string>& scaffold, const AskModel& ask,
                                    const tessoru_core::clock::Clock& clock) {
  const auto key = language_model_key(state);
  if (!key) return std::nullopt;
  const auto model = model_name(state);

  // The learner's latest message: every role but "assistant" counts as the learner's.
  const TurnDto* learner = nullptr;
  // Searched from the end, so an assistant turn that closes the history is stepped over and the
  // learner's message before it is used.
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->role != "assistant") {
      learner = &*it;
      break;
    }
  }
  // Stays empty when the analyser is not available; the word checks below still run, on the text
  // and no tokens.
  std::vector<Token> tokens;
  if (learner != nullptr) {
    if (const auto* analyser = tessoru_lang_ja::shared())
      tokens = analyser->tokenize(learner->text);
  }

  // A scaffolded exchange has no anchor words, so `used` stays empty and the "speak" statistic is
  // left alone; `used_target` reports on the scaffold instead.
  const std::vector<std::string> anchors =
      scaffold ? std::vector<std::string>() : anchor_words(state, clock);
  DialogueDto out;
  if (learner != nullptr) {
    for (const auto& word : anchors) {
      if (dlg::word_used(word, learner->text, tokens)) out.used.push_back(word);
    }
  }
  // Counted before the model is asked, whatever it answers.
  if (!out.used.empty() && state.store) {
    state.store->bump_stat(clock.today(), "speak", static_cast<std::int64_t>(out.used.size()));
  }
  if (scaffold && learner != nullptr) {
    const auto markers = tessoru_core::drill_text::production_markers(*scaffold);
    // True only if the scaffold has markers and the message uses all of them: with two markers and
    // one used it is false, and with no markers it is false too.
    out.used_target = !markers.empty();
    for (const auto& m : markers) {
      if (!dlg::word_used(m, learner->text, tokens)) out.used_target = false;
    }
  }

  std::vector<Turn> turns;
  turns.push_back({dlg::system_prompt(scaffold, anchors), Role::system});
  // The comparison comes first because the sizes are unsigned and a short history would wrap
  // around. With a limit of 16, 20 turns start at index 4 and 10 turns start at 0.
  const std::size_t first =
      history.size() > dlg::kHistoryTurnsSent ? history.size() - dlg::kHistoryTurnsSent : 0;
  for (std::size_t i = first; i < history.size(); ++i) {
    turns.push_back(
        {history[i].text, history[i].role == "assistant" ? Role::assistant : Role::user});
  }

  const auto reply = ask(*key, model, turns);
  if (!reply) return std::nullopt;
  auto parsed = dlg::parse_dialogue(*reply);
  out.reply = std::move(parsed.reply);
  out.recast = std::move(parsed.recast);
  return out;
}

namespace chat_commands {

Outcome dialogue(Invocation& inv) {
  // The model call runs on the blocking pool; nothing is locked while it waits.
  const AskModel ask = [&inv](const std::string& key, const std::optional<std::string>& model,
                              std::span<const Turn> turns) -> std::optional<std::string> {
    // `got` wraps the reply a second time: an empty outer value means the blocking call gave no
    // result, an empty inner one that the client gave no reply. Both reach the page as null.
    auto got = inv.blocking([&] { return ask_deepseek(key, model, turns); });
    if (!got) return std::nullopt;
    return std::move(*got);
  };
  return answer(tessoru::dialogue(inv.state(), inv.get<std::vector<TurnDto>>("history"),
                                  inv.opt<std::string>("scaffold"), ask));
}

Outcome dialogue_anchors(Invocation& inv) {
  return answer(anchor_words(inv.state()));
}

}  // namespace chat_commands

}  // namespace tessoru
