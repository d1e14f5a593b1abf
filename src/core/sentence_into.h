#pragma once
// The sentences of a text handed over one by one as pieces of it, so that a caller can store or
// write them in its own records without a second list of them.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/sentence.h"

namespace tessoru_core::sentence {

// One sentence of `split` as a piece of the text: bytes [begin, end), its paragraph, and the
// offset of its first character in Unicode scalar values.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t para = 0;
  std::size_t char_start = 0;
};

// The sentences `split` gives, handed to `sink` in order.
void split_spans(std::string_view text, const std::function<void(const Span&)>& sink);

// How many sentences `split` gives.
std::size_t span_count(std::string_view text);

// The text `split` gives for a span of `text`: its bytes, re-encoded with each invalid sequence as
// U+FFFD unless `text` is known to be well-formed UTF-8.
std::string span_text(std::string_view text, const Span& span, bool valid_utf8);

}  // namespace tessoru_core::sentence
