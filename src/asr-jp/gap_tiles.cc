/*
 * Turns the time no utterance covers into sample ranges to listen to again. Gaps are found in
 * milliseconds, then cut at 16 samples per ms. Loudness and visiting order are separate steps that
 * the caller applies to the result.
 */
#include "asr-jp/gap_tiles.h"

#include "asr-jp/time_math.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tessoru_asr_jp {
namespace {

constexpr std::uint32_t kMargin = 150;  // ms kept free at each side of a gap

// The gaps (a, b) in ms, margins taken off.
std::vector<std::pair<std::uint32_t, std::uint32_t>> gaps(
    std::span<const segment::Utterance> utterances, std::uint32_t total_ms,
    std::uint32_t min_gap_ms) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  std::uint32_t cursor = 0;
  // The cursor keeps the latest end so far, so a nested or overlapping utterance opens no false
  // gap. From cursor 1000 to start 2000 the gap is (1150, 1850); one of 300 ms or less vanishes in
  // the margins.
  auto visit = [&](std::uint32_t start, std::uint32_t end) {
    if (start > cursor && start - cursor >= min_gap_ms) {
      const std::uint32_t a = add_ms(cursor, kMargin);
      const std::uint32_t b = sub_ms(start, kMargin);
      if (b > a) out.emplace_back(a, b);
    }
    cursor = std::max(cursor, end);
  };
  for (const auto& u : utterances) visit(u.start_ms, u.end_ms);
  // A zero-length visit at the end closes the last gap.
  visit(total_ms, total_ms);
  return out;
}

}  // namespace

std::vector<GapTile> gap_tiles(std::span<const segment::Utterance> utterances,
                               std::uint32_t total_ms, std::size_t samples,
                               std::uint32_t min_gap_ms) {
  std::vector<GapTile> tiles;
  for (const auto& [a, b] : gaps(utterances, total_ms, min_gap_ms)) {
    const std::size_t first = 16 * static_cast<std::size_t>(a);
    const std::size_t end = std::min(samples, 16 * static_cast<std::size_t>(b));
    // A range of 400,000 samples gives tiles of 192,000, 192,000 and 16,000; one starting past the
    // samples gives none.
    for (std::size_t s = first; s < end;) {
      const std::size_t t = std::min(end, s + kLongestTile);
      if (t - s >= kShortestTile) tiles.push_back({clamp_ms(a + (s - first) / 16), s, t});
      s = t;
    }
  }
  return tiles;
}

bool sounded(std::span<const float> samples, float peak) {
  // The negated test also turns away a NaN peak.
  if (samples.empty() || !(peak > 0.0f)) return false;
  float sum = 0.0f;
  for (float x : samples) sum += x * x;
  const float rms = std::sqrt(sum / static_cast<float>(samples.size()));
  // The floor keeps log10 away from zero on pure silence.
  return 20.0f * std::log10(std::max(rms / peak, 1e-9f)) > -35.0f;
}

void order_by_playhead(std::vector<GapTile>& tiles, std::uint32_t playhead_ms) {
  auto key = [playhead_ms](const GapTile& t) {
    const std::uint32_t distance =
        t.start_ms < playhead_ms ? playhead_ms - t.start_ms : t.start_ms - playhead_ms;
    // False sorts before true: with the playhead at 10000, starts 4000, 9000, 10000, 15000 become
    // 10000, 15000, 9000, 4000.
    return std::pair(t.start_ms < playhead_ms, distance);
  };
  std::stable_sort(tiles.begin(), tiles.end(),
                   [&](const GapTile& a, const GapTile& b) { return key(a) < key(b); });
}

}  // namespace tessoru_asr_jp
