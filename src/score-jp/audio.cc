/*
 * Turns 16-bit recordings into float samples at the model's rate and brings waveforms to zero mean
 * and nearly unit variance. Scaling comes before resampling, which is skipped when the rates
 * agree. Normalizing is a separate in-place step that `prepare_recording` does not run.
 */
#include "score-jp/audio.h"

#include <algorithm>
#include <cmath>

namespace tessoru_score_jp {

std::vector<float> resample_linear(std::span<const float> samples, std::uint32_t from,
                                   std::uint32_t to) {
  const std::size_t n = samples.size();
  if (n == 0 || from == 0 || from == to) return {samples.begin(), samples.end()};
  const double ratio = static_cast<double>(to) / static_cast<double>(from);
  const auto count = static_cast<std::size_t>(std::round(ratio * static_cast<double>(n)));
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Going from 8000 to 16000, three samples become six, and output 5 lies at position 2.5. Its
    // right neighbour would be sample 3, so the index is clamped and the last sample is held.
    const double pos = static_cast<double>(i) / ratio;
    const auto k = static_cast<std::size_t>(std::floor(pos));
    const float a = samples[std::min(k, n - 1)];
    const float b = samples[std::min(k + 1, n - 1)];
    out[i] = a + (b - a) * static_cast<float>(pos - static_cast<double>(k));
  }
  return out;
}

std::vector<float> prepare_recording(const tessoru_core::voice::Recording& recording,
                                     std::uint32_t model_rate) {
  // Maps -32768 to -1 and 32767 to just under 1.
  constexpr float kScale = 1.0f / 32768.0f;
  std::vector<float> samples(recording.samples.size());
  std::ranges::transform(recording.samples, samples.begin(),
                         [](std::int16_t s) { return static_cast<float>(s) * kScale; });
  if (recording.sample_rate == model_rate) return samples;
  return resample_linear(samples, recording.sample_rate, model_rate);
}

void normalize_waveform(std::span<float> samples) {
  if (samples.empty()) return;
  // The sums run in 64 bits so that long recordings keep their precision; the mean, the variance
  // and every sample are 32-bit, as the model's own feature extractor has them.
  const auto n = static_cast<double>(samples.size());
  double sum = 0.0;
  for (float x : samples) sum += x;
  const auto mean = static_cast<float>(sum / n);
  double squares = 0.0;
  for (float x : samples) squares += static_cast<double>(x - mean) * static_cast<double>(x - mean);
  const auto variance = static_cast<float>(squares / n);
  // The small term keeps the divisor above zero for a constant signal, whose samples then become
  // 0.
  const float denominator = std::sqrt(variance + 1e-7f);
  for (float& x : samples) x = (x - mean) / denominator;
}

}  // namespace tessoru_score_jp
