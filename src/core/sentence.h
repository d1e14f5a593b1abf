#pragma once
// A document's text cut into sentences: Japanese and Western end marks with their closing quotes
// and brackets, line breaks as sentence ends, blank lines as paragraph ends, no cut inside a
// decimal number or after fewer than three characters, and list items cut at their bullets. Pure.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessoru_core::sentence {

// One sentence: trimmed, never empty; `para` counts paragraphs from 0 and `char_start` is the
// offset of its first character in the text, both in Unicode scalar values.
struct Sentence {
  std::string text{};
  std::size_t para = 0;
  std::size_t char_start = 0;

  friend bool operator==(const Sentence&, const Sentence&) = default;
};

// The sentences of `text` in order (`char_start` rising strictly, `para` never falling).
std::vector<Sentence> split(std::string_view text);

}  // namespace tessoru_core::sentence
