#pragma once
// Log-probability rows for the scorer's tests.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "score-jp/posteriors.h"

namespace tessoru_test {

// Rows from given log-probabilities, one vector a frame.
inline tessoru_score_jp::Posteriors rows_of(const std::vector<std::vector<float>>& values) {
  tessoru_score_jp::Posteriors rows(values.size(), values.empty() ? 0 : values[0].size());
  for (std::size_t t = 0; t < values.size(); ++t) {
    for (std::size_t v = 0; v < values[t].size(); ++v) rows.row(t)[v] = values[t][v];
  }
  return rows;
}

// Random normalised rows (a fixed seed, so failures repeat).
inline tessoru_score_jp::Posteriors random_rows(std::size_t frames, std::size_t width,
                                                std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> logit(0.0f, 2.0f);
  tessoru_score_jp::Posteriors rows(frames, width);
  for (std::size_t t = 0; t < frames; ++t) {
    std::vector<float> raw(width);
    for (auto& x : raw) x = logit(gen);
    tessoru_score_jp::log_softmax_into(raw, rows.row(t));
  }
  return rows;
}

// Rows whose best index at each frame is `ids[t]` (log-probability `high`), all else `low`.
inline tessoru_score_jp::Posteriors spelled(const std::vector<std::uint64_t>& ids,
                                            std::size_t width, float high = -0.01f,
                                            float low = -8.0f) {
  tessoru_score_jp::Posteriors rows(ids.size(), width);
  for (std::size_t t = 0; t < ids.size(); ++t) {
    for (std::size_t v = 0; v < width; ++v) rows.row(t)[v] = v == ids[t] ? high : low;
  }
  return rows;
}

}  // namespace tessoru_test
