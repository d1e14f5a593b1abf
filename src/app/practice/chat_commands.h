#pragma once
// Conversation practice: `dialogue` runs one exchange with the language model, `dialogue_anchors`
// lists the saved words the conversation should bring in.
//
// The page owns the conversation and sends it whole; the back end forwards the system prompt and
// at most the last 16 turns, and keeps nothing but the "speak" statistic of the anchor words the
// learner's latest message used. No usable key answers null before any other work; a model that
// gives no reply answers null too.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/router/invoke.h"
#include "app/router/records.h"
#include "core/clock.h"
#include "core/dialogue.h"
#include "core/model.h"

namespace tessoru {

struct AppState;

// The answer of `dialogue`.
struct DialogueDto {
  std::string reply;
  std::optional<tessoru_core::dialogue::Recast> recast;  // null when absent
  std::vector<std::string> used;
  bool used_target = false;
  void write_json(tessoru_base::json::Writer& w) const;
};

// Asks the model: the key, the model name when one is set, the turns. Answers its reply or nothing.
using AskModel = std::function<std::optional<std::string>(
    const std::string& key, const std::optional<std::string>& model,
    std::span<const tessoru_core::model::Turn> turns)>;

// One blocking call of the DeepSeek client.
std::optional<std::string> ask_deepseek(const std::string& key,
                                        const std::optional<std::string>& model,
                                        std::span<const tessoru_core::model::Turn> turns);

// The model Settings shows while the preference is unset: its first option.
inline constexpr std::string_view kShownModel = "deepseek-chat";

// The preference "deepseek_model" when a store is open, `kShownModel` when it is unset there.
std::optional<std::string> model_name(AppState& state);

// The lemmas of the first six Japanese words due now; when none is due, of the six most recently
// practised ones; empty without a store.
std::vector<std::string> anchor_words(AppState& state,
                                      const tessoru_core::clock::Clock& clock = {});

std::optional<DialogueDto> dialogue(AppState& state, const std::vector<TurnDto>& history,
                                    const std::optional<std::string>& scaffold,
                                    const AskModel& ask = ask_deepseek,
                                    const tessoru_core::clock::Clock& clock = {});

namespace chat_commands {
Outcome dialogue(Invocation& inv);
Outcome dialogue_anchors(Invocation& inv);
}  // namespace chat_commands

}  // namespace tessoru
