#include "asr-jp/segment.h"

#include "base/unicode.h"

#include <algorithm>
#include <array>

namespace tessoru_asr_jp::segment {
namespace {

constexpr std::u32string_view kCaptionMarks = U"[]≪≫♪《》「」『』【】";
constexpr std::u32string_view kContinuations = U"ぁぃぅぇぉっゃゅょァィゥェォッャュョー";

}  // namespace

bool is_caption_markup(std::string_view text) {
  if (text.empty()) return false;
  const std::u32string chars = tessoru_base::unicode::code_points(text);
  return std::all_of(chars.begin(), chars.end(),
                     [](char32_t c) { return kCaptionMarks.find(c) != std::u32string_view::npos; });
}

bool starts_with_continuation(std::string_view text) {
  if (text.empty()) return false;
  std::size_t at = 0;
  const char32_t first = tessoru_base::unicode::next_code_point(text, at);
  return kContinuations.find(first) != std::u32string_view::npos;
}

}  // namespace tessoru_asr_jp::segment
