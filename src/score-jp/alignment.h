#pragma once
// Which frames each label of a text occupies: the single best CTC path (Viterbi) through the
// scorer's rows.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "score-jp/posteriors.h"

namespace tessoru_score_jp {

// Frames [start, end) of one label; (0, 0) when the path never visits it.
struct LabelSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const LabelSpan&, const LabelSpan&) = default;
};

// One span per label. Ties keep the state itself over s − 1 and s − 1 over s − 2; the path ends on
// the last label only when it beats the final blank. Every span is (0, 0) when there are no rows.
std::vector<LabelSpan> align_labels(const Posteriors& rows, std::span<const std::uint64_t> labels,
                                    std::uint64_t blank);

}  // namespace tessoru_score_jp
