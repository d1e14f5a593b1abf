#pragma once
// The pitch contour over a text's labels: each label takes the median of the voiced pitch frames
// from its first aligned frame up to the next label that starts later.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/pitch_levels.h"
#include "score-jp/alignment.h"
#include "score-jp/posteriors.h"

namespace tessoru_score_jp {

// The median (upper middle for an even count) of the values > 0 in p[first … min(end, |p|) − 1].
std::optional<float> median_voiced(std::span<const float> pitches, std::size_t first,
                                   std::size_t end);

// One MoraPitch per label, from the label spans and the pitch frames.
std::vector<tessoru_core::pitch::MoraPitch> mora_pitches(std::span<const std::string> labels,
                                                         std::span<const LabelSpan> spans,
                                                         std::span<const float> pitches);

// The whole contour once the rows are known: pitch frames of `samples` (at `rate`), the
// alignment of `ids` (one per label) and the per-label medians.
std::vector<tessoru_core::pitch::MoraPitch> contour_from_rows(
    std::span<const float> samples, std::uint32_t rate, const Posteriors& rows,
    std::span<const std::string> labels, std::span<const std::uint64_t> ids, std::uint64_t blank);

}  // namespace tessoru_score_jp
