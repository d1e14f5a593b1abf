/*
 * Checks the model's float waveform, converts it to 16-bit samples and cuts the quiet ends of a
 * rendering. The functions share no state, but the order matters: conversion needs finite input,
 * which the health check establishes. Trimming measures loudness against the input's own peak, so
 * a quiet recording is cut by the same rule as a loud one.
 */
#include "tts-kokoro/waveform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace tessoru_tts_kokoro {
namespace {

constexpr double kVoicedDb = -45.0;
constexpr std::size_t kPadFrames = 3;

// Compares the frame's RMS with the peak. −45 dB is a ratio of about 0.0056, so with a peak of
// 10000 a frame counts as voiced once its RMS passes about 56. The frame must not be empty and the
// peak must not be 0, as both are divisors.
bool voiced(std::span<const std::int16_t> frame, double peak) {
  // Exact in 64 bits (a frame of 2^32 samples at full scale would still fit), and fast to sum.
  std::int64_t sum = 0;
  for (std::int16_t s : frame) sum += std::int32_t{s} * s;
  const double ratio =
      std::sqrt(static_cast<double>(sum) / static_cast<double>(frame.size())) / peak;
  return ratio > 0 && 20.0 * std::log10(ratio) > kVoicedDb;
}

// Truncation moves the value toward zero, and the clamp keeps the cast in range.
std::int16_t scaled(std::int16_t s, float gain) {
  const float v = std::trunc(static_cast<float>(s) * gain);
  return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

}  // namespace

std::expected<void, std::string> waveform_health(std::span<const float> waveform) {
  if (waveform.empty()) return std::unexpected("发音合成异常:输出为空");
  if (!std::all_of(waveform.begin(), waveform.end(), [](float x) { return std::isfinite(x); })) {
    return std::unexpected("发音合成异常:输出含 NaN/Inf(数值溢出),已丢弃");
  }
  if (std::all_of(waveform.begin(), waveform.end(), [](float x) { return std::abs(x) < 1e-6f; })) {
    return std::unexpected("发音合成异常:输出全静音,已丢弃");
  }
  return {};
}

std::vector<std::int16_t> to_samples(std::span<const float> waveform) {
  std::vector<std::int16_t> out;
  out.reserve(waveform.size());
  // Clamping comes before the cast, so 1.5 gives 32767 and −1 gives −32767. A NaN would pass
  // through the clamp and has no defined integer value, hence the need for finite input.
  for (float x : waveform)
    out.push_back(static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
  return out;
}

std::vector<std::int16_t> trim_dead_air(std::span<const std::int16_t> samples,
                                        std::uint32_t sample_rate) {
  const auto unchanged = [&] { return std::vector<std::int16_t>(samples.begin(), samples.end()); };
  const std::size_t n = samples.size();
  // A frame is 10 ms, 240 samples at 24000 Hz. The minimum of 1 keeps the frame loop advancing
  // when the rate is below 100.
  const std::size_t frame = std::max<std::size_t>(sample_rate / 100, 1);
  int peak = 0;
  // Widened to int first, because the magnitude of −32768 does not fit 16 bits.
  for (std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  if (n == 0 || peak == 0) return unchanged();

  std::optional<std::size_t> first;
  std::size_t last = 0;
  for (std::size_t f = 0; f * frame < n; ++f) {
    // The last frame may be shorter; its RMS is taken over its own length.
    const auto part = samples.subspan(f * frame, std::min(frame, n - f * frame));
    if (!voiced(part, peak)) continue;
    if (!first) first = f;
    last = f;
  }
  if (!first) return unchanged();

  // With 240-sample frames, a first voiced frame of 5 starts the cut at 2 × 240 = 480, and a last
  // voiced frame of 10 ends it at 14 × 240 = 3360, or at the end of the input if that comes
  // sooner. The comparison with kPadFrames avoids an unsigned wrap below zero.
  const std::size_t start = *first < kPadFrames ? 0 : std::min(n, frame * (*first - kPadFrames));
  const std::size_t end = std::min(n, frame * (last + kPadFrames + 1));
  std::vector<std::int16_t> out(samples.begin() + static_cast<std::ptrdiff_t>(start),
                                samples.begin() + static_cast<std::ptrdiff_t>(end));
  const std::size_t m = out.size();
  // 192 samples at 24000 Hz. Half the length as the limit keeps the two fades from overlapping,
  // and a single sample gets no fade.
  const std::size_t k = std::min<std::size_t>(m / 2, sample_rate / 125);
  for (std::size_t j = 0; j < k; ++j) {
    // Runs from 1/k at the outermost sample to 1 at the k-th, so the fade joins the untouched
    // middle without a step.
    const float gain = static_cast<float>(j + 1) / static_cast<float>(k);
    out[j] = scaled(out[j], gain);
    out[m - 1 - j] = scaled(out[m - 1 - j], gain);
  }
  return out;
}

}  // namespace tessoru_tts_kokoro
