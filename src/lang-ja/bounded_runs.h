#pragma once
// Pieces of a text for the analyser, none holding an unbroken run of one script longer than a
// bound.
//
// MeCab groups an unknown run of one character class (Latin letters, digits, katakana, symbols)
// by scanning it to its end from every position, so its time grows with the square of the run:
// 20,000 "x" take over a second, 40,000 four times that. Cutting such runs every
// kMaxRunLength code points makes the time grow linearly with the text. No word of any script
// comes near 256 characters (the longest Latin words have about 45, katakana compounds about 30),
// so a cut there changes no token of normal text, while a piece of 256 costs well under a
// millisecond.

#include <cstddef>
#include <string_view>
#include <vector>

namespace tessoru_lang_ja {

inline constexpr std::size_t kMaxRunLength = 256;

// Consecutive pieces that together are `text`. A piece ends early only inside a run of one class
// (a script; digits, white space and symbols each a class of their own; combining marks and the
// prolonged sound mark join the run they follow) after `max_run` code points of it.
std::vector<std::string_view> bounded_runs(std::string_view text,
                                           std::size_t max_run = kMaxRunLength);

}  // namespace tessoru_lang_ja
