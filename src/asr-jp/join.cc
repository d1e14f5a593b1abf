/*
 * Groups timed tokens into utterances and writes an utterance as JSON. Caption markup is dropped
 * first, then the time of a stray first token is corrected, and one pass over the tokens closes an
 * utterance wherever the next token does not join. Token times count from the segment's start
 * until an utterance is closed, which shifts them by that start.
 */
#include "asr-jp/segment.h"

#include "asr-jp/time_math.h"
#include "base/unicode.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace tessoru_asr_jp::segment {
namespace {

constexpr std::uint32_t kTypicalGap = 200;  // when there are too few gaps to tell
constexpr std::uint32_t kLeastTypicalGap = 40;
constexpr std::uint32_t kShortestUtterance = 200;
constexpr std::uint64_t kContinuationSlack = 6;

// Kana and kanji have Unicode's alphabetic property; the number types add digits and signs such as
// ①.
bool alphanumeric(char32_t c) {
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The median of the gaps after the first, at least 40 ms; 200 ms when there are fewer than two.
std::uint32_t typical_gap(const std::vector<std::uint32_t>& gaps) {
  // The first gap is left out because it is the one to be judged against the median.
  if (gaps.size() < 2) return kTypicalGap;
  std::vector<std::uint32_t> rest(gaps.begin() + 1, gaps.end());
  std::sort(rest.begin(), rest.end());
  return std::max(rest[rest.size() / 2], kLeastTypicalGap);
}

// Parallel lists, one entry per kept token. The texts point into the caller's tokens, so they must
// not outlive the call to join.
struct Tokens {
  std::vector<const std::string*> texts;
  std::vector<std::uint32_t> times;
};

}  // namespace

void Utterance::write_json(tessoru_base::json::Writer& w) const {
  w.begin_object();
  w.field("text", text);
  w.field("char_ms", char_ms);
  w.field("start_ms", start_ms);
  w.field("end_ms", end_ms);
  w.end_object();
}

std::vector<Utterance> join(std::span<const std::string> tokens,
                            std::span<const std::uint32_t> times, std::uint32_t seg_start_ms,
                            std::uint32_t seg_end_ms, const JoinParams& params) {
  if (tokens.empty() || tokens.size() != times.size()) return {};
  Tokens kept;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (is_caption_markup(tokens[i])) continue;
    kept.texts.push_back(&tokens[i]);
    kept.times.push_back(times[i]);
  }
  const std::size_t n = kept.texts.size();
  if (n == 0) return {};
  auto& t = kept.times;

  std::vector<std::uint32_t> gaps;
  for (std::size_t k = 0; k + 1 < n; ++k) gaps.push_back(sub_ms(t[k + 1], t[k]));
  const std::uint32_t first = gaps.empty() ? 0 : gaps[0];
  // Without enough gaps the typical one is 200 and the limit 500, so times 0 and 900 become 700
  // and 900. The product is taken in 64 bits so that it cannot overflow.
  const std::uint32_t typical = typical_gap(gaps);
  // A stray first token is pulled towards the second.
  if (n >= 2 && first > static_cast<std::uint64_t>(typical) * 5 / 2) t[0] = sub_ms(t[1], typical);

  const std::uint32_t seg_len = sub_ms(seg_end_ms, seg_start_ms);
  std::vector<Utterance> out;
  auto close = [&](std::size_t from, std::size_t last) {
    Utterance u;
    for (std::size_t k = from; k <= last; ++k) {
      u.text += *kept.texts[k];
      const std::size_t chars = tessoru_base::unicode::char_count(*kept.texts[k]);
      // Each character takes its token's time, which keeps char_ms in step with the text.
      u.char_ms.insert(u.char_ms.end(), chars, add_ms(seg_start_ms, t[k]));
    }
    const std::u32string chars = tessoru_base::unicode::code_points(u.text);
    // An utterance of punctuation alone is dropped, and its tokens are not carried into the next
    // one.
    if (std::none_of(chars.begin(), chars.end(), alphanumeric)) return;
    const std::uint32_t start = t[from];
    // The tail stops at the segment's end, but the 200 ms minimum is applied last and wins: a
    // start of 1500 in a segment of 1600 ends at 1700.
    const std::uint32_t end = std::max(add_ms(start, kShortestUtterance),
                                       std::min(seg_len, add_ms(t[last], params.tail_ms)));
    u.start_ms = add_ms(seg_start_ms, start);
    u.end_ms = add_ms(seg_start_ms, end);
    out.push_back(std::move(u));
  };

  std::size_t open = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t next = i + 1;
    bool joins = false;
    if (next < n) {
      const std::uint64_t size = next - open;
      // The size counts the tokens already in the open utterance. A continuation joins however
      // long the pause, and may exceed the token limit by 6: with a limit of 20, an utterance can
      // reach 26.
      joins = (sub_ms(t[next], t[i]) < params.gap_ms && size < params.max_tokens) ||
              (starts_with_continuation(*kept.texts[next]) &&
               size < params.max_tokens + kContinuationSlack);
    }
    // The last token has no successor, so it always lands here and the final utterance is closed.
    if (!joins) {
      close(open, i);
      open = next;
    }
  }
  return out;
}

}  // namespace tessoru_asr_jp::segment
