#pragma once
// Per-frame log-probabilities over the model's vocabulary: T rows of V values, kept in one block.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace tessoru_score_jp {

class Posteriors {
 public:
  Posteriors() = default;
  // `frames` rows of `width` zeros.
  Posteriors(std::size_t frames, std::size_t width)
      : frames_(frames), width_(width), values_(frames * width) {}

  std::size_t frames() const noexcept { return frames_; }
  std::size_t width() const noexcept { return width_; }

  std::span<const float> row(std::size_t t) const noexcept {
    return {values_.data() + t * width_, width_};
  }
  std::span<float> row(std::size_t t) noexcept { return {values_.data() + t * width_, width_}; }

  // The log-probability of `id` at frame t; −infinity for an id outside the row, so that a
  // vocabulary file that does not fit its model cannot read past it.
  float at(std::size_t t, std::uint64_t id) const noexcept {
    return id < width_ ? values_[t * width_ + id] : -std::numeric_limits<float>::infinity();
  }

 private:
  std::size_t frames_ = 0;
  std::size_t width_ = 0;
  std::vector<float> values_;
};

// x − (ln Σ exp(x − M) + M) with M the row's largest value (NaN ignored); every element −infinity
// when M is not finite. `out` has the length of `row`.
void log_softmax_into(std::span<const float> row, std::span<float> out);
std::vector<float> log_softmax_row(std::span<const float> row);

}  // namespace tessoru_score_jp
