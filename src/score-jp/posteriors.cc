/*
 * Turns a row of raw scores into natural-log probabilities; the form that returns a vector only
 * allocates it and leaves the work to the other.
 */
#include "score-jp/posteriors.h"

#include <algorithm>
#include <cmath>

namespace tessoru_score_jp {

void log_softmax_into(std::span<const float> row, std::span<float> out) {
  constexpr float kMinus = -std::numeric_limits<float>::infinity();
  float max = kMinus;
  for (float x : row) {
    if (x > max) max = x;  // false for NaN
  }
  if (!std::isfinite(max)) {
    std::ranges::fill(out, kMinus);
    return;
  }
  float sum = 0.0f;
  // Each exponent is at most 0, so exp cannot overflow: {1000, 1000} sums to 2.
  for (float x : row) sum += std::exp(x - max);
  const float shift = std::log(sum) + max;
  for (std::size_t i = 0; i < row.size(); ++i) out[i] = row[i] - shift;
}

std::vector<float> log_softmax_row(std::span<const float> row) {
  std::vector<float> out(row.size());
  log_softmax_into(row, out);
  return out;
}

}  // namespace tessoru_score_jp
