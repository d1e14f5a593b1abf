#pragma once
// Saved words (and saved sentences kept as words) with their review cards, the word status and
// mastery the page shows, and the store interface through which the learning core reaches them.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang_code.h"
#include "core/srs.h"

namespace tessoru_core::vocab {

using lang::Lang;
using srs::Card;

// One saved word or sentence as the store answers it.
struct VocabItem {
  std::int64_t id = 0;
  std::string lemma{};    // dictionary form of a word, or a whole sentence
  std::string reading{};  // kana reading; may be empty
  Lang lang = Lang::ja;
  std::string gloss{};                      // the learner's gloss; may be empty
  std::optional<std::int64_t> source_id{};  // the saved sentence the word was taken from
  std::string tags{};                       // comma-separated, as the learner typed them
  bool learning = true;                     // false: only kept in the list, not reviewed
  Card card{};
  std::int64_t updated_at = 0;  // Unix seconds of the row's last change; 0 when unknown

  friend bool operator==(const VocabItem&, const VocabItem&) = default;
};

// A word to be saved.
struct NewVocab {
  std::string lemma{};
  std::string reading{};
  std::string gloss{};
  Lang lang = Lang::ja;
  std::optional<std::int64_t> source_id{};
};

// Derived from the card, never stored.
enum class WordStatus : std::uint8_t { fresh = 0, learning = 1, known = 2 };

// "new", "learning" or "known".
std::string_view status_text(WordStatus status);

// "new" for interval 0 and reps 0; "learning" up to 20 days and 4 reps; else "known".
WordStatus word_status(const Card& card);

// Per cent 0..100: 0 when reps is 0, else min(100, interval * 100 / 21) rounded down.
std::uint32_t mastery(const Card& card);

// How the learning core saves and reads words; bound statically (the SQLite store satisfies it).
template <class S>
concept VocabStore = requires(S& store, const NewVocab& word, std::int64_t day, Lang lang,
                              std::int64_t id, const Card& card) {
  { store.add(word, day) } -> std::same_as<std::optional<std::int64_t>>;
  { store.all(lang) } -> std::same_as<std::vector<VocabItem>>;
  { store.update_card(id, card) } -> std::same_as<bool>;
};

}  // namespace tessoru_core::vocab
