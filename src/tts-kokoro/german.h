#pragma once
// The context tests of the German letter rules, over a word's lower-cased characters.

#include <cstddef>

namespace tessoru_tts_kokoro::g2p::espeak_compat {

// The sound of the "ch" whose c is at `index`: "ç" after front vowels, l, n, r and the
// diphthongs äu, eu, ei; "χ" at the start, after "au" and after a, o, u and the rest.
char32_t german_ch_sound(const char32_t* chars, std::size_t count, std::size_t index);

// The s at `index` sounds "ʃ": it is followed by p or t and starts the word or follows a
// character that is neither a vowel nor s.
bool german_should_hush_s(const char32_t* chars, std::size_t count, std::size_t index);

// The vowel at `index` is in an open syllable: at least two characters follow, the next is not a
// vowel and the one after it is.
bool german_has_open_syllable(const char32_t* chars, std::size_t count, std::size_t index);

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
