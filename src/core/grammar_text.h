#pragma once
// Tidying grammar-point texts for display: the cleaned description and a one-line Chinese brief.

#include <string>
#include <string_view>

namespace tessoru_core::grammar_text {

// The text before the first "；例", without line breaks, white space runs collapsed to one blank
// and both ends trimmed.
std::string clean_grammar_text(std::string_view text);

// The first clause (up to a line feed, ";", "；" or "。"); when it is longer than 28 characters,
// its first 28 cut after the last "," ":" or "、" among them, followed by "…".
std::string short_zh(std::string_view text);

}  // namespace tessoru_core::grammar_text
