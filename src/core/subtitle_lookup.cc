/*
 * Each look-up counts the cues already started and derives an index from that count, so the list
 * must be sorted by start.
 */
#include "core/subtitle_lookup.h"

#include <algorithm>

namespace tessoru_core::subtitle {
namespace {

// How many cues start at or before `ms` (a halving search over the sorted starts).
std::size_t started_by(std::span<const Cue> cues, std::uint32_t ms) {
  const auto it = std::upper_bound(cues.begin(), cues.end(), ms,
                                   [](std::uint32_t t, const Cue& c) { return t < c.start_ms; });
  return static_cast<std::size_t>(it - cues.begin());
}

}  // namespace

std::optional<std::size_t> cue_at(std::span<const Cue> cues, std::uint32_t ms) {
  const std::size_t n = started_by(cues, ms);
  // The last cue started is the one tested: 1000 to 2000 holds 1999 but not 2000.
  if (n == 0 || ms >= cues[n - 1].end_ms) return std::nullopt;
  return n - 1;
}

std::optional<std::size_t> prev_cue(std::span<const Cue> cues, std::uint32_t ms) {
  const std::size_t n = started_by(cues, ms);
  if (n == 0) return std::nullopt;
  // Past its end, the last cue started is itself the previous one; inside it, the one before
  // counts.
  if (ms >= cues[n - 1].end_ms) return n - 1;
  if (n == 1) return std::nullopt;
  return n - 2;
}

std::optional<std::size_t> next_cue(std::span<const Cue> cues, std::uint32_t ms) {
  const std::size_t n = started_by(cues, ms);
  if (n >= cues.size()) return std::nullopt;
  return n;
}

}  // namespace tessoru_core::subtitle
