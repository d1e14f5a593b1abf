/*
 * Starts a practice session from one of three sources and makes it the active one. start_session
 * takes a seed, reads the preferred source and calls build_cloud or build_local; if that gives
 * nothing it goes on to build_session, and after a result without drills to the saved sentences
 * and finally the fallback session. The seed decides which words or points come first, so
 * successive sessions differ. The reply and the pending reviews are worked out before the session
 * is moved into the shared state, because they read it.
 */
#include "app/practice/session_start.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "app/practice/practice_commands.h"
#include "app/practice/practice_record.h"
#include "app/practice/saved_word_pool.h"
#include "app/state/app_state.h"
#include "app/state/secrets.h"
#include "core/drill.h"
#include "core/drill_text.h"
#include "core/grammar_text.h"
#include "core/model.h"
#include "lang-ja/japanese_provider.h"
#include "lang-ja/shared.h"
#include "store/sqlite_store.h"

namespace tessoru {

namespace drill = tessoru_core::drill;
namespace drill_text = tessoru_core::drill_text;
using tessoru_core::lang::Lang;
using tessoru_core::model::Role;
using tessoru_core::model::Turn;
using tessoru_core::model::WordSentence;

namespace {

constexpr std::size_t kMaxDrills = 5;
// One more than the drills kept, so a session can still be full when one word gets no sentence.
constexpr std::size_t kCloudWords = 6;

constexpr std::string_view kCloudSystem =
    "你是日语老师。只输出 JSON 数组,不要解释、不要代码块围栏。";
// The placeholders take level, word list and number of words, in that order; doubled braces stand
// for literal ones in the JSON sample.
constexpr std::string_view kCloudUser =
    "为 JLPT {} 学习者,用下面每个词各造 1 "
    "句简短、自然、适合朗读跟读的日语例句。每句必须真的用到该词。"
    "词:{}。只输出 JSON:[{{\"word\":\"该词\",\"sentence\":\"例句\"}}],约 {} 项。";

std::vector<drill::DrillCandidate> candidates_of(
    std::string_view sentence, const tessoru_lang_ja::JapaneseProvider* analyser) {
  if (analyser == nullptr) return {};
  return drill::generate_candidates(sentence, *analyser);
}

drill::MechanicalDrill substitution(std::string pattern, std::string cue, std::string expected,
                                    const tessoru_lang_ja::JapaneseProvider* analyser) {
  drill::MechanicalDrill d;
  d.kind = drill::DrillKind::substitution;
  d.pattern = std::move(pattern);
  d.cue = std::move(cue);
  // Must come before the next line, which moves expected away.
  d.candidates = candidates_of(expected, analyser);
  d.expected = std::move(expected);
  return d;
}

// The production step of both saved-word sources.
drill::ProductionPrompt word_prompt(std::string_view word, const VocabItem* item,
                                    tessoru_store::SqliteStore* store) {
  drill::ProductionPrompt p;
  p.structure = fmt::format("收藏词 · {}", word);
  p.instruction =
      drill_text::prod_instruction(fmt::format("用『{}』说一件你自己的事", word), nullptr);
  // The answer must contain the word itself; the clip below is added only when the item has a
  // source and there is a store.
  p.must_include = {std::string(word)};
  if (item != nullptr && item->source_id && store != nullptr)
    p.reference = store->clip(*item->source_id);
  return p;
}

// The model's sentence really uses the word.
bool pair_uses_word(const WordSentence& pair, const tessoru_lang_ja::JapaneseProvider* analyser) {
  // Without an analyser only the literal spelling counts. With one, the lemma test also accepts
  // inflected forms, so 食べる is found in 食べました.
  if (analyser == nullptr) return pair.sentence.find(pair.word) != std::string::npos;
  for (const auto& t : analyser->tokenize(pair.sentence)) {
    if (t.lemma == pair.word || t.surface.find(pair.word) != std::string::npos) return true;
  }
  return false;
}

std::vector<SessionReview> pending_reviews(const BuiltSession& built, std::int64_t today) {
  std::vector<SessionReview> reviews;
  // A session without drills leaves no reviews pending, even if words came with it.
  if (built.session.progress().second == 0) return reviews;
  std::unordered_set<std::int64_t> taken;
  for (const auto& w : built.words) {
    // Words from the pool's fallbacks may not be due or in review; those are practised without
    // being reviewed.
    if (!w.learning || w.card.due_day > today) continue;
    // Two sentences for the same saved word put it in the list twice; its id is taken once.
    if (!taken.insert(w.id).second) continue;
    reviews.push_back({w.id, w.lemma});
  }
  return reviews;
}

}  // namespace

std::uint64_t parse_rotation(std::optional<std::string_view> text) {
  if (!text) return 0;
  std::string_view digits = *text;
  // from_chars does not accept a plus sign, so one is removed here. The digit check after it
  // refuses a second sign: +12 gives 12, ++1 gives 0.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return 0;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The whole text must be consumed: 12a stops at the letter and gives 0, as does a number too
  // large for 64 bits.
  if (ec != std::errc{} || end != digits.data() + digits.size()) return 0;
  return n;
}

std::uint64_t next_seed(AppState& state) {
  if (!state.store) return state.rotation_counter.fetch_add(1);
  // The view refers to the temporary returned by get_pref, which lives until the end of this
  // statement; parse_rotation is done with it by then. A missing preference gives seed 0.
  const std::uint64_t seed = parse_rotation(state.store->get_pref("session_rotation"));
  (void)state.store->set_pref("session_rotation", std::to_string(seed + 1));
  return seed;
}

std::optional<BuiltSession> build_local(tessoru_store::SqliteStore* store,
                                        const tessoru_lang_ja::JapaneseProvider* analyser,
                                        std::int64_t today, std::uint64_t seed,
                                        const tessoru_core::clock::Clock& clock) {
  if (store == nullptr) return std::nullopt;
  std::vector<std::pair<VocabItem, std::string>> usable;
  // A word drops out if it has no source, its clip has no text, or no sentence can be fitted
  // around it.
  for (auto& word : saved_words_pool(store, today, clock)) {
    if (!word.source_id) continue;
    const auto text = store->clip_text(*word.source_id);
    if (!text) continue;
    const std::string around = drill_text::sentence_around(*text, word.lemma, analyser);
    auto fitted = fit_drill_sentence(around, word.lemma, analyser);
    if (!fitted) continue;
    usable.emplace_back(std::move(word), std::move(*fitted));
  }
  if (usable.empty()) return std::nullopt;
  // Rotation runs over the usable words, so those without a sentence take no turn: seed 7 with 3
  // usable words starts at index 1. The cut to five comes afterwards, so later words get their
  // turn as the seed grows.
  std::rotate(usable.begin(), usable.begin() + static_cast<std::ptrdiff_t>(seed % usable.size()),
              usable.end());
  if (usable.size() > kMaxDrills) usable.resize(kMaxDrills);

  std::vector<drill::MechanicalDrill> drills;
  std::vector<VocabItem> words;
  for (auto& [word, sentence] : usable) {
    drills.push_back(substitution(fmt::format("收藏原句 · {}", word.lemma),
                                  fmt::format("念出你收藏的这句(含『{}』)", word.lemma),
                                  std::move(sentence), analyser));
    // Moved last, because the pattern and cue above read the lemma.
    words.push_back(std::move(word));
  }
  // Built before the return, which moves words away while the prompt still needs the first one.
  // That word also belongs to the first drill.
  auto prompt = word_prompt(words.front().lemma, &words.front(), store);
  return BuiltSession{DrillSession(std::move(drills), std::move(prompt)), std::move(words)};
}

std::optional<BuiltSession> build_cloud(AppState& state,
                                        const tessoru_lang_ja::JapaneseProvider* analyser,
                                        std::int64_t today, std::uint64_t seed, const AskModel& ask,
                                        const tessoru_core::clock::Clock& clock) {
  // Without a key even sentences already cached are not used, and the caller moves on to another
  // source.
  const auto key = language_model_key(state);
  if (!key) return std::nullopt;
  const auto model = model_name(state);
  tessoru_store::SqliteStore* store = state.store.get();
  // Only the words asked about are read, from the seed's place in the pool on.
  const auto pool = saved_words_from(store, today, seed, kCloudWords, clock);
  if (pool.empty()) return std::nullopt;

  std::vector<WordSentence> ready;
  // Points into pool, which stays unchanged until the function ends.
  std::vector<const VocabItem*> asked;
  for (const VocabItem& word : pool) {
    std::optional<std::string> cached;
    if (store != nullptr) cached = store->get_ai_sentence(Lang::ja, word.lemma);
    if (cached) {
      ready.push_back({word.lemma, std::move(*cached)});
    } else {
      asked.push_back(&word);
    }
  }

  // The model is called only when at least one word has no cached sentence.
  if (!asked.empty()) {
    std::string list;
    for (const VocabItem* w : asked) {
      if (!list.empty()) list += "、";
      list += fmt::format("{}({})", w->lemma, tessoru_core::grammar_text::short_zh(w->gloss));
    }
    const std::vector<Turn> turns = {
        {std::string(kCloudSystem), Role::system},
        {fmt::format(fmt::runtime(kCloudUser), session_level(store).code(), list, asked.size()),
         Role::user}};
    // No answer is not a failure in itself: cached sentences still make a session, only a shorter
    // one.
    if (const auto answer = ask(*key, model, turns)) {
      for (auto& pair : tessoru_core::model::parse_pairs(*answer)) {
        // A sentence that does not use its word is dropped before it can be cached, so the word is
        // asked for again another time.
        if (!pair_uses_word(pair, analyser)) continue;
        if (store != nullptr) (void)store->put_ai_sentence(Lang::ja, pair.word, pair.sentence);
        ready.push_back(std::move(pair));
      }
    }
  }
  if (ready.empty()) return std::nullopt;
  // Cached sentences were added first, so the cut falls on the new ones; a new sentence cut here
  // is already cached for a later session.
  if (ready.size() > kMaxDrills) ready.resize(kMaxDrills);

  std::vector<drill::MechanicalDrill> drills;
  for (const auto& pair : ready) {
    drills.push_back(substitution(fmt::format("收藏词 · {}", pair.word), "听标准音,跟读一遍",
                                  pair.sentence, analyser));
  }
  std::vector<VocabItem> words;
  for (const auto& pair : ready) {
    if (store == nullptr) break;
    // A word not found in the store still keeps its drill, so words can be shorter than drills and
    // the two must not be matched by index.
    if (auto saved = store->find_vocab(Lang::ja, pair.word)) words.push_back(std::move(*saved));
  }
  const std::string& target = ready.front().word;
  // Looks the first drill's word up by lemma for that reason; if it is absent, the prompt has no
  // reference clip.
  const auto target_item = std::find_if(words.begin(), words.end(),
                                        [&](const VocabItem& v) { return v.lemma == target; });
  auto prompt = word_prompt(target, target_item != words.end() ? &*target_item : nullptr, store);
  return BuiltSession{DrillSession(std::move(drills), std::move(prompt)), std::move(words)};
}

StepDto start_session(AppState& state, const AskModel& ask,
                      const tessoru_core::clock::Clock& clock) {
  const std::int64_t today = clock.today();
  // Taken before the source is chosen, so the rotation advances even when the session ends up
  // without drills.
  const std::uint64_t seed = next_seed(state);
  tessoru_store::SqliteStore* store = state.store.get();
  const tessoru_lang_ja::JapaneseProvider* analyser = tessoru_lang_ja::shared();

  std::string source = "grammar";
  if (store != nullptr) {
    if (auto pref = store->get_pref("drill_source")) source = std::move(*pref);
  }
  std::optional<BuiltSession> built;
  if (source == "vocab-cloud") {
    built = build_cloud(state, analyser, today, seed, ask, clock);
  } else if (source == "vocab-local") {
    built = build_local(store, analyser, today, seed, clock);
  }
  if (!built) {
    // A null library is passed on; build_session answers it with a session that has no drills.
    const GrammarDict* grammar = state.grammar ? state.grammar->get() : nullptr;
    built = build_session(store, analyser, grammar, today, seed, clock);
  }
  // Without grammar points to drill (no grammar library), the saved words' own sentences still
  // make a session; only when they do not either is the learner told there is nothing to drill.
  if (built->session.progress().second == 0) {
    // With vocab-local as the source, build_local has already been tried above and gave nothing.
    if (source != "vocab-local") {
      if (auto local = build_local(store, analyser, today, seed, clock)) built = std::move(local);
    }
    if (built->session.progress().second == 0)
      built = BuiltSession{fallback_session(source == "vocab-cloud"), {}};
  }

  std::vector<SessionReview> reviews = pending_reviews(*built, today);
  // Read before the session is moved into fresh, as is the step.
  const bool has_drills = built->session.progress().second > 0;
  StepDto step = step_dto(&built->session, reviews);
  auto fresh = std::make_shared<DrillSession>(std::move(built->session));
  // Stored and swapped under the session lock (the store may be used while it is held).
  state.session.with([&](std::shared_ptr<DrillSession>& slot) {
    // Without drills the stored session is discarded, so the record of an earlier one does not
    // outlive its replacement in memory.
    if (has_drills) {
      (void)save_active_session(store, *fresh, reviews, true, clock);
    } else {
      (void)discard_active_session(store);
    }
    // Comes after the save, which reads through fresh.
    slot = std::move(fresh);
  });
  // The list is moved only here, since the step and the saved record were both made from it.
  state.session_reviews.with([&](std::vector<SessionReview>& list) { list = std::move(reviews); });
  return step;
}

namespace session_start_commands {

Outcome start_session(Invocation& inv) {
  // Runs the request through inv.blocking and turns a failure into no answer, so build_cloud
  // carries on with what is cached. The lambda holds inv by reference and is used only within this
  // call.
  const AskModel ask = [&inv](const std::string& key, const std::optional<std::string>& model,
                              std::span<const Turn> turns) -> std::optional<std::string> {
    auto got = inv.blocking([&] { return ask_deepseek(key, model, turns); });
    if (!got) return std::nullopt;
    return std::move(*got);
  };
  return answer(tessoru::start_session(inv.state(), ask));
}

}  // namespace session_start_commands

}  // namespace tessoru
