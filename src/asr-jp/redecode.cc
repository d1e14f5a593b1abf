/*
 * Decodes stretches of audio and chooses between competing results by how much text they hold. A
 * stretch is decoded whole and in halves, optionally from a second version of the audio as well,
 * and the longer text wins. A separate test decides whether fresh text may replace old text, with
 * kanji as a second criterion.
 */
#include "asr-jp/redecode.h"

#include "asr-jp/time_math.h"
#include "base/unicode.h"

#include <cmath>

namespace tessoru_asr_jp {
namespace {

constexpr std::size_t kShortestHalving = 80'000;  // samples (5 s)

std::uint32_t to_ms(float seconds) {
  // Widening to double keeps the product exact enough to truncate; the bounds below matter because
  // converting an out-of-range value to an integer is undefined.
  const double ms = std::trunc(static_cast<double>(seconds) * 1000.0);
  if (!(ms > 0.0)) return 0;  // negative, or not a number
  return ms >= 4294967295.0 ? UINT32_MAX : static_cast<std::uint32_t>(ms);
}

// Kana and the repeat mark 々 lie outside these ranges and do not count.
bool is_kanji(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF);
}

std::size_t kanji_count(std::string_view text) {
  std::size_t n = 0;
  for (char32_t c : tessoru_base::unicode::code_points(text)) n += is_kanji(c);
  return n;
}

}  // namespace

std::size_t char_count(std::span<const segment::Utterance> utterances) {
  std::size_t n = 0;
  for (const auto& u : utterances) n += tessoru_base::unicode::char_count(u.text);
  return n;
}

std::expected<Utterances, std::string> decode_stretch(rnnt::Recogniser& recogniser,
                                                      std::span<const float> samples,
                                                      std::uint32_t start_ms,
                                                      std::uint32_t end_ms) {
  auto decoded = recogniser.decode(samples);
  if (!decoded) return std::unexpected(decoded.error());
  std::vector<std::uint32_t> times;
  times.reserve(decoded->timestamps.size());
  for (float t : decoded->timestamps) times.push_back(to_ms(t));
  return segment::join(decoded->tokens, times, start_ms, end_ms);
}

// A failed decode counts as empty text, so the halves can still supply a result and no error
// reaches the caller. At depth 2, 160,000 samples take up to seven decodes (one whole, two halves,
// four quarters), while 96,000 take three, as their halves are too short to split.
Utterances best_effort(rnnt::Recogniser& recogniser, std::span<const float> samples,
                       std::uint32_t offset_ms, unsigned depth) {
  const std::size_t n = samples.size();
  auto decoded = decode_stretch(recogniser, samples, offset_ms, add_ms(offset_ms, n / 16));
  Utterances whole = decoded ? std::move(*decoded) : Utterances{};
  if (n < kShortestHalving || depth == 0) return whole;
  Utterances halves = best_effort(recogniser, samples.first(n / 2), offset_ms, depth - 1);
  // Half the samples at 16 per ms is n / 32 ms, the right half's offset.
  Utterances right =
      best_effort(recogniser, samples.subspan(n / 2), add_ms(offset_ms, n / 32), depth - 1);
  halves.insert(halves.end(), std::make_move_iterator(right.begin()),
                std::make_move_iterator(right.end()));
  // Halves must have strictly more characters; on a tie the whole stays, as it has no cut through
  // its middle.
  if (!halves.empty() && char_count(halves) > char_count(whole)) return halves;
  return whole;
}

// Both versions share one offset, so they must begin at the same moment. The primary wins ties.
Utterances best_of(rnnt::Recogniser& recogniser, std::span<const float> primary,
                   std::optional<std::span<const float>> secondary, std::uint32_t offset_ms) {
  Utterances a = best_effort(recogniser, primary, offset_ms, 2);
  if (!secondary) return a;
  Utterances b = best_effort(recogniser, *secondary, offset_ms, 2);
  return char_count(b) > char_count(a) ? b : a;
}

// More characters alone are not enough: きょうは is longer than 今日は but has no kanji against two, so
// the old text stays.
bool prefer_redecode(std::string_view old_text, std::span<const segment::Utterance> fresh) {
  if (tessoru_base::unicode::char_count(old_text) >= char_count(fresh)) return false;
  std::size_t kanji = 0;
  for (const auto& u : fresh) kanji += kanji_count(u.text);
  return kanji >= kanji_count(old_text);
}

}  // namespace tessoru_asr_jp
