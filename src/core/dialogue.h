#pragma once
// Conversation practice in the learning core: the system prompt sent to the model, the test
// whether the learner's message uses a word, and the reader of the model's reply with its recast.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/lang.h"

namespace tessoru_core::dialogue {

// The fragment the learner got wrong, its correct form and a one-sentence Chinese note.
struct Recast {
  std::string wrong;
  std::string right;
  std::string note;

  friend bool operator==(const Recast&, const Recast&) = default;
};

struct ModelReply {
  std::string reply;
  std::optional<Recast> recast;

  friend bool operator==(const ModelReply&, const ModelReply&) = default;
};

// Reads {"reply": .., "recast": {"wrong", "right", "note"} | null}, fence and remarks around the
// object allowed. A text that does not read so is the reply as a whole (trimmed), without recast;
// a recast whose `wrong` or `right` is blank is dropped.
ModelReply parse_dialogue(std::string_view text);

// The word occurs in the text, equals the lemma of one of its tokens, or occurs inside the
// surface of one of them.
bool word_used(std::string_view word, std::string_view text, std::span<const lang::Token> tokens);

// The system prompt: with a scaffold, the scene built around it; else, with anchor words, the
// request to bring them in; always the partner's base text first and the reply format last.
std::string system_prompt(const std::optional<std::string>& scaffold,
                          std::span<const std::string> anchors);

inline constexpr std::size_t kHistoryTurnsSent = 16;
inline constexpr std::size_t kAnchorWords = 6;

}  // namespace tessoru_core::dialogue
