/*
 * Splits kana text into moras and lays a high or low pitch over a count of them.
 */
#include "accent/moras.h"

namespace tessoru_accent_jp {
namespace {

bool joins_previous(char32_t c) {
  static constexpr std::u32string_view kSmall = U"ゃゅょぁぃぅぇぉゎャュョァィゥェォヮ";
  return kSmall.find(c) != std::u32string_view::npos;
}

}  // namespace

std::vector<std::string> moras(std::string_view text) {
  std::vector<std::string> out;
  for (char32_t c : tessoru_base::unicode::code_points(text)) {
    // A small kana that opens the text still gets its own mora, since out.back() needs an element.
    if (out.empty() || !joins_previous(c)) out.emplace_back();
    tessoru_base::unicode::append_utf8(out.back(), c);
  }
  return out;
}

std::vector<bool> hl(std::size_t n, std::uint8_t k) {
  std::vector<bool> out(n);
  for (std::size_t i = 1; i <= n; ++i) {
    // Four moras with kernel 2 give low, high, low, low.
    if (k == 0)
      out[i - 1] = i > 1;
    else if (k == 1)
      out[i - 1] = i == 1;
    else
      out[i - 1] = i > 1 && i <= k;
  }
  return out;
}

}  // namespace tessoru_accent_jp
