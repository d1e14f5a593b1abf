#pragma once
// English phoneme rules without a pronunciation dictionary: a small exception lexicon, whole-word
// rules (letter names, acronyms, "the" before vowels, possessives) and left-to-right
// letter-to-sound rules with one stress mark per word. The British flag changes the lexicon and a
// few vowels.

#include <optional>
#include <string>
#include <string_view>

namespace tessoru_tts_kokoro::g2p {

namespace espeak_compat {

// One clause of the en-us (british = false) or en-gb voice: punctuation normalised, each stretch
// between quotes, brackets, commas, colons, semicolons, dashes and ellipses converted by
// `english_g2p::phonemize_clause`, the breaks kept. Never fails.
std::string phonemize_english(std::string_view clause, bool british);

}  // namespace espeak_compat

namespace english_g2p {

// A text's phonemes: digit-only tokens spelled as digit names, then each word converted with its
// next word; every other character copied, so the text's blanks separate the words.
std::string phonemize_clause(std::string_view text, bool british);

// One word (ASCII letters, digits, apostrophes), given the clause's next word, to its phonemes.
std::string phonemize_token_with_next(std::string_view word, std::optional<std::string_view> next,
                                      bool british);

// A token of only ASCII digits becomes its digit names joined by blanks ("42" → "four two");
// any other token is answered unchanged.
std::string expand_token(std::string_view token);

// The exception lexicon for a lower-cased word, British overrides first when the flag is set.
std::optional<std::string_view> lookup_word(std::string_view lower, bool british);

// A letter's name with primary stress ("ˈeɪ"), or with secondary stress when `secondary`; the
// empty string for anything but an ASCII letter.
std::string spell_letter(char letter, bool british, bool secondary = false);

// "ɪz" after a sibilant, "s" after another voiceless sound, "z" otherwise.
std::string_view plural_suffix(std::string_view phonemes);

// The phonemes end in f, k, p, t, s, θ, ʃ or ʧ (false for the empty string).
bool ends_with_voiceless(std::string_view phonemes);

// The word's characters from `at` begin with `pattern`, within the word.
bool starts_with(std::string_view word, std::size_t at, std::string_view pattern);

}  // namespace english_g2p
}  // namespace tessoru_tts_kokoro::g2p
