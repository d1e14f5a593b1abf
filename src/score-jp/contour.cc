/*
 * Reduces pitch frames to one optional pitch per label. The samples are tracked into pitch frames
 * and the ids aligned to the rows, then each label gets a median over its own stretch. Label
 * starts index the pitch frames directly, so a row and a pitch hop must stand for the same length
 * of time.
 */
#include "score-jp/contour.h"

#include <algorithm>

#include "score-jp/pitch_track.h"

namespace tessoru_score_jp {

std::optional<float> median_voiced(std::span<const float> pitches, std::size_t first,
                                   std::size_t end) {
  const std::size_t last = std::min(end, pitches.size());
  if (last <= first) return std::nullopt;
  std::vector<float> voiced;
  voiced.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) {
    if (pitches[i] > 0.0f) voiced.push_back(pitches[i]);
  }
  if (voiced.empty()) return std::nullopt;
  // Just the middle element needs its sorted place, so a partial ordering is enough: of 100, 110,
  // 120 and 130 Hz, index 2 gives 120.
  const auto middle = voiced.begin() + static_cast<std::ptrdiff_t>(voiced.size() / 2);
  std::nth_element(voiced.begin(), middle, voiced.end());
  return *middle;
}

std::vector<tessoru_core::pitch::MoraPitch> mora_pitches(std::span<const std::string> labels,
                                                         std::span<const LabelSpan> spans,
                                                         std::span<const float> pitches) {
  std::vector<tessoru_core::pitch::MoraPitch> out;
  out.reserve(labels.size());
  for (std::size_t k = 0; k < labels.size(); ++k) {
    // Needs a span for each label. Labels starting on one frame share a stretch: starts 4, 4, 9
    // give frames 4 to 8 to both of the first two.
    const std::size_t first = spans[k].start;
    std::size_t end = pitches.size();
    for (std::size_t j = k + 1; j < spans.size(); ++j) {
      if (spans[j].start > first) {
        end = spans[j].start;
        break;
      }
    }
    // A label that starts past the last pitch frame gets no pitch.
    out.push_back({labels[k], median_voiced(pitches, first, std::max(end, first + 1))});
  }
  return out;
}

std::vector<tessoru_core::pitch::MoraPitch> contour_from_rows(
    std::span<const float> samples, std::uint32_t rate, const Posteriors& rows,
    std::span<const std::string> labels, std::span<const std::uint64_t> ids, std::uint64_t blank) {
  const std::vector<float> pitches = pitch_frames(samples, rate);
  const std::vector<LabelSpan> spans = align_labels(rows, ids, blank);
  return mora_pitches(labels, spans, pitches);
}

}  // namespace tessoru_score_jp
