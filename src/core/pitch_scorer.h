#pragma once
// The pitch contour of a recorded answer over the characters of its target text, one MoraPitch a
// character. Scorers are bound statically: a type is a PitchScorer when it has `contour`.

#include <concepts>
#include <string_view>
#include <vector>

#include "core/pitch_levels.h"
#include "core/recording.h"

namespace tessoru_core::pitch {

template <class S>
concept PitchScorer = requires(const S& scorer, const voice::Recording& recording,
                               std::string_view target) {
  { scorer.contour(recording, target) } -> std::same_as<std::vector<MoraPitch>>;
};

}  // namespace tessoru_core::pitch
