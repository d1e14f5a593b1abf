#pragma once
// The conversational language model as the learning core sees it: turns of a conversation and
// one operation that answers the model's reply or nothing. Failures are never reported to the
// caller; an absent reply is all a caller learns.
//
// Also the readers of the model's answers that the practice builders share: the code-fence strip
// and the word/sentence pairs of model-made drills.

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessoru_core::model {

enum class Role : std::uint8_t { system = 0, user = 1, assistant = 2 };

// "system", "user", "assistant".
std::string_view role_name(Role role);

struct Turn {
  std::string content;
  Role role = Role::user;

  friend bool operator==(const Turn&, const Turn&) = default;
};

// A client answers the reply text to the turns, in order, or nothing.
template <class C>
concept ModelClient = requires(const C& client, std::span<const Turn> turns) {
  { client.reply(turns) } -> std::same_as<std::optional<std::string>>;
};

// The text trimmed, without a leading "```json" or "```" and a trailing "```", trimmed again.
std::string_view strip_code_fence(std::string_view text);

// One example sentence the model wrote for a word.
struct WordSentence {
  std::string word;
  std::string sentence;

  friend bool operator==(const WordSentence&, const WordSentence&) = default;
};

// Reads the model's JSON array of {"word", "sentence"} objects, fence and surrounding remarks
// allowed. An array that does not read as a whole gives an empty list; pairs whose sentence is
// blank are dropped; values are kept untrimmed.
std::vector<WordSentence> parse_pairs(std::string_view text);

}  // namespace tessoru_core::model
