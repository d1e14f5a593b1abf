#pragma once
// The stretches between utterances that are listened to again: gaps cut into tiles of at most
// 12 s, whether a tile holds sound, and the order in which refinement visits them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "asr-jp/segment.h"

namespace tessoru_asr_jp {

inline constexpr std::size_t kLongestTile = 192'000;  // samples (12 s)
inline constexpr std::size_t kShortestTile = 6'400;   // samples (400 ms)

struct GapTile {
  std::uint32_t start_ms = 0;
  std::size_t from = 0;  // sample range [from, to)
  std::size_t to = 0;
  bool operator==(const GapTile&) const = default;
};

// The gaps of at least `min_gap_ms` between the utterances (in their order) and before the end
// `total_ms`, less 150 ms at each side, cut into tiles within `samples` samples; a last piece
// under 400 ms is dropped.
std::vector<GapTile> gap_tiles(std::span<const segment::Utterance> utterances,
                               std::uint32_t total_ms, std::size_t samples,
                               std::uint32_t min_gap_ms);

// True when the stretch's level relative to the track's peak is above −35 dB.
bool sounded(std::span<const float> samples, float peak);

// Tiles from the playhead on first, nearest first; then those before it, nearest first.
void order_by_playhead(std::vector<GapTile>& tiles, std::uint32_t playhead_ms);

}  // namespace tessoru_asr_jp
