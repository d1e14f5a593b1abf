/*
 * Joins utterances in one pass over the list, in order: each is either appended to the last kept
 * cue or kept as a new one. The comparison is with the cue as merged so far, so a chain of several
 * pieces can grow into one.
 */
#include "app/transcribe/continuation.h"

#include <algorithm>
#include <cstdint>

#include "base/unicode.h"

namespace tessoru {
namespace {

using tessoru_asr_jp::segment::Utterance;

constexpr std::uint32_t kMaxGapMs = 1500;
constexpr std::size_t kMaxDanglingChars = 48;

bool continues(const Utterance& last, const Utterance& cur,
               const tessoru_lang_ja::JapaneseProvider& ja) {
  // Overlapping utterances count as a gap of 0, since the unsigned subtraction would wrap. With an
  // end at 5000, a start at 6400 gives 1400 and may join; 6600 gives 1600 and may not.
  const std::uint32_t gap = cur.start_ms > last.end_ms ? cur.start_ms - last.end_ms : 0;
  if (gap > kMaxGapMs) return false;
  if (ja.continuation_head(cur.text)) return true;
  if (ja.phrase_continues(last.text, cur.text)) return true;
  // Only this case is bounded by length: 40 characters and 8 join, 40 and 9 do not.
  return ja.dangling_tail(last.text) && tessoru_base::unicode::char_count(last.text) +
                                                tessoru_base::unicode::char_count(cur.text) <=
                                            kMaxDanglingChars;
}

}  // namespace

tessoru_asr_jp::Utterances merge_continuation_cues(tessoru_asr_jp::Utterances utterances,
                                                   const tessoru_lang_ja::JapaneseProvider& ja) {
  tessoru_asr_jp::Utterances out;
  out.reserve(utterances.size());
  for (auto& cur : utterances) {
    if (out.empty() || !continues(out.back(), cur, ja)) {
      out.push_back(std::move(cur));
      continue;
    }
    Utterance& last = out.back();
    last.text += cur.text;
    last.char_ms.insert(last.char_ms.end(), cur.char_ms.begin(), cur.char_ms.end());
    // An utterance that ends inside the kept cue must not shorten it.
    last.end_ms = std::max(last.end_ms, cur.end_ms);
  }
  return out;
}

}  // namespace tessoru
