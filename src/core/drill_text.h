#pragma once
// Small text functions the practice builders share: the markers a production answer must hold,
// the production instruction with a saved word, and the tests and cuts that turn a saved sentence
// into a drill sentence.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang.h"
#include "core/vocab.h"

namespace tessoru_core::drill_text {

// The Japanese pieces of a pattern's first alternative: brackets dropped, cut at blanks, + ＋ … 〜
// ～, Latin placeholders and punctuation stripped from both ends, each piece once.
std::vector<std::string> production_markers(std::string_view pattern);

// The base task text, followed by the saved word to use when there is one.
std::string prod_instruction(std::string_view base, const vocab::VocabItem* word);

// The text holds the term, or (with a provider) some token's lemma is exactly the term.
bool contains_term(std::string_view text, std::string_view term,
                   const lang::LanguageProvider* provider);

// The term holds 「, 。 or 、, or more than 8 characters that are not white space.
bool looks_like_sentence(std::string_view term);

// The sentence of `text` that holds the term; the whole trimmed text when none does.
std::string sentence_around(std::string_view text, std::string_view term,
                            const lang::LanguageProvider* provider);

// The mora count of a text.
using MoraCount = std::function<std::size_t(std::string_view)>;

inline constexpr std::size_t kMaxDrillMoras = 30;

// The sentence cut at "、" to the longest run of pieces around the term that fits 30 moras;
// the sentence itself when it already fits; nothing when no cut fits.
std::optional<std::string> fit_drill_sentence(std::string_view sentence, std::string_view term,
                                              const lang::LanguageProvider* provider,
                                              const MoraCount& moras);

}  // namespace tessoru_core::drill_text
