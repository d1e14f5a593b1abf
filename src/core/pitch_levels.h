#pragma once
// The learner's pitch mora by mora, classified against the mean of the learner's own voice in the
// same answer, so that the result does not depend on how high or low the voice is.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessoru_core::pitch {

// One mora of a measured answer with its median pitch, none when no pitch was found for it.
struct MoraPitch {
  std::string mora;
  std::optional<float> f0;

  friend bool operator==(const MoraPitch&, const MoraPitch&) = default;
};

enum class Level : std::uint8_t { high = 0, mid = 1, low = 2, unvoiced = 3 };

// "high", "mid", "low" or "unvoiced", as the page receives the level.
std::string_view level_name(Level level);

// One level per mora, in order: above mean × 1.05 is high, below mean × 0.95 is low, anything else
// voiced is mid (a pitch exactly on a bound, or not a number), no pitch is unvoiced. The mean and
// both bounds are computed in 32-bit floating point.
std::vector<Level> relative_levels(std::span<const MoraPitch> moras);

}  // namespace tessoru_core::pitch
