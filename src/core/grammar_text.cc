/*
 * Shortens grammar descriptions and glosses for display. Both functions work on code points, so
 * lengths are counted in characters and a cut cannot split a UTF-8 sequence.
 */
#include "core/grammar_text.h"

#include <algorithm>

#include "base/unicode.h"

namespace tessoru_core::grammar_text {
namespace {

namespace u = tessoru_base::unicode;

constexpr std::size_t kBriefChars = 28;

bool is_clause_end(char32_t c) {
  return c == U'\n' || c == U';' || c == U'\uFF1B' || c == U'\u3002';
}
bool is_cut_point(char32_t c) {
  return c == U',' || c == U':' || c == U'\u3001';
}

}  // namespace

std::string clean_grammar_text(std::string_view text) {
  const auto marker = text.find("；例");
  const std::string_view head = text.substr(0, marker);
  std::u32string kept;
  // Line breaks go before the text is split at white space, so they join their neighbours instead
  // of leaving a blank: "a\nb" becomes "ab".
  for (char32_t c : u::code_points(head))
    if (c != U'\n' && c != U'\r') kept.push_back(c);
  std::string out;
  std::size_t i = 0;
  while (i < kept.size()) {
    while (i < kept.size() && u::is_white_space(kept[i])) ++i;
    const std::size_t start = i;
    while (i < kept.size() && !u::is_white_space(kept[i])) ++i;
    if (i > start) {
      if (!out.empty()) out.push_back(' ');
      out += u::to_utf8(std::u32string_view(kept).substr(start, i - start));
    }
  }
  return out;
}

std::string short_zh(std::string_view text) {
  std::u32string cps = u::code_points(text);
  const auto end = std::find_if(cps.begin(), cps.end(), is_clause_end);
  std::u32string head(cps.begin(), end);
  if (head.size() <= kBriefChars) return u::to_utf8(head);
  head.resize(kBriefChars);
  // Searching backwards finds the last cut point, and base() points just past it, so the erase
  // keeps that mark and the loop then removes it with any others before it. Without a cut point
  // all 28 characters stay.
  const auto last_cut = std::find_if(head.rbegin(), head.rend(), is_cut_point);
  if (last_cut != head.rend()) {
    head.erase(last_cut.base(), head.end());
    while (!head.empty() && is_cut_point(head.back())) head.pop_back();
  }
  return u::to_utf8(head) + "…";
}

}  // namespace tessoru_core::grammar_text
