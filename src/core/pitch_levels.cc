/*
 * Grades each mora's pitch in two passes: the first finds the mean of the voiced moras, the second
 * compares each with a band of 5% around it.
 */
#include "core/pitch_levels.h"

namespace tessoru_core::pitch {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::high:
      return "high";
    case Level::mid:
      return "mid";
    case Level::low:
      return "low";
    case Level::unvoiced:
      return "unvoiced";
  }
  return "unvoiced";
}

std::vector<Level> relative_levels(std::span<const MoraPitch> moras) {
  float sum = 0.0f;
  std::uint32_t voiced = 0;
  for (const auto& m : moras) {
    if (m.f0) {
      sum += *m.f0;
      ++voiced;
    }
  }
  std::vector<Level> levels(moras.size(), Level::unvoiced);
  // Avoids a division by zero; the list already holds unvoiced for every mora.
  if (voiced == 0) return levels;

  const float mean = sum / static_cast<float>(voiced);
  const float upper = mean * 1.05f;
  const float lower = mean * 0.95f;
  for (std::size_t i = 0; i < moras.size(); ++i) {
    if (!moras[i].f0) continue;
    const float f = *moras[i].f0;
    // Pitches 100, 150 and 200 have mean 150 and bounds 142.5 and 157.5, giving low, mid and high.
    if (f > upper) {
      levels[i] = Level::high;
    } else if (f < lower) {
      levels[i] = Level::low;
    } else {
      levels[i] = Level::mid;
    }
  }
  return levels;
}

}  // namespace tessoru_core::pitch
