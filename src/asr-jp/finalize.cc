/*
 * Puts utterances in time order, trims overlaps and joins fragments to the utterance before them.
 * Sorting comes first because trimming and merging look only at neighbours.
 */
#include "asr-jp/finalize.h"

#include "asr-jp/time_math.h"
#include "base/unicode.h"

#include <algorithm>

namespace tessoru_asr_jp {
namespace {

constexpr std::uint32_t kShortGap = 350;
constexpr std::size_t kShortFragment = 6;
constexpr std::uint32_t kKanaGap = 800;
constexpr std::size_t kKanaFragment = 2;
constexpr std::size_t kLongestMerge = 42;

bool kana_or_long_mark(char32_t c) {
  return (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30F6) || c == 0x30FC;
}

bool merges(const segment::Utterance& kept, const segment::Utterance& u) {
  // A continuation joins whatever the gap or length.
  if (segment::starts_with_continuation(u.text)) return true;
  const std::uint32_t gap = sub_ms(u.start_ms, kept.end_ms);
  const std::u32string chars = tessoru_base::unicode::code_points(u.text);
  const std::size_t c = chars.size();
  const std::size_t p = tessoru_base::unicode::char_count(kept.text);
  // Lengths are in code points: 38 kept plus 5 new makes 43, over the limit of 42, so they stay
  // apart.
  if (gap <= kShortGap && c <= kShortFragment && p + c <= kLongestMerge) return true;
  return gap <= kKanaGap && c <= kKanaFragment && p + c <= kLongestMerge &&
         std::all_of(chars.begin(), chars.end(), kana_or_long_mark);
}

}  // namespace

Utterances finalize(Utterances utterances) {
  std::stable_sort(utterances.begin(), utterances.end(), [](const auto& a, const auto& b) {
    return std::pair(a.start_ms, a.end_ms) < std::pair(b.start_ms, b.end_ms);
  });
  // 0–1000 followed by 800–1500 becomes 0–800. Of two equal starts, the earlier is left empty and
  // erased below.
  for (std::size_t i = 0; i + 1 < utterances.size(); ++i)
    utterances[i].end_ms = std::min(utterances[i].end_ms, utterances[i + 1].start_ms);
  std::erase_if(utterances, [](const auto& u) { return u.start_ms >= u.end_ms; });
  Utterances out;
  for (auto& u : utterances) {
    if (out.empty() || !merges(out.back(), u)) {
      out.push_back(std::move(u));
      continue;
    }
    // The joined text is what the next utterance is measured against, so chains of fragments still
    // meet the limit.
    auto& kept = out.back();
    kept.text += u.text;
    kept.char_ms.insert(kept.char_ms.end(), u.char_ms.begin(), u.char_ms.end());
    kept.end_ms = std::max(kept.end_ms, u.end_ms);
  }
  return out;
}

}  // namespace tessoru_asr_jp
