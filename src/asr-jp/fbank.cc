/*
 * Turns audio into rows of 80 log filter energies. compute copies each frame into a scratch
 * buffer, so the caller's samples stay untouched, then prepares, transforms and squares it and
 * sums the power under each filter. The window and filters are built on first use and then shared
 * read-only by later calls.
 */
#include "asr-jp/fbank.h"

#include "asr-jp/fft.h"

#include <algorithm>
#include <cmath>

namespace tessoru_asr_jp::fbank {
namespace {

constexpr std::size_t kFilteredBins = 256;  // the Nyquist bin belongs to no filter
constexpr double kLowHz = 20.0;
constexpr double kHighHz = 7600.0;
// 31.25 Hz per bin, so 7600 Hz falls at bin 243.2 and the bins from 244 up get no weight.
constexpr double kBinHz = 16000.0 / kFftSize;
constexpr float kPreemphasis = 0.97f;

double mel(double hz) {
  return 1127.0 * std::log(1.0 + hz / 700.0);
}

std::vector<Bank> build_banks() {
  const double low = mel(kLowHz);
  // 80 filters need 82 evenly spaced edges, hence 81 steps. Filter m rises from edge m to m + 1
  // and falls to m + 2, so neighbours overlap by half.
  const double step = (mel(kHighHz) - low) / (kMelBins + 1);
  std::vector<Bank> banks(kMelBins);
  for (std::size_t m = 0; m < kMelBins; ++m) {
    const double left = low + static_cast<double>(m) * step;
    const double centre = left + step;
    const double right = centre + step;
    Bank& bank = banks[m];
    for (std::size_t k = 0; k < kFilteredBins; ++k) {
      const double b = mel(kBinHz * static_cast<double>(k));
      // mel grows with k, so nothing further can fall inside, and the weights form one unbroken
      // run from `first`. Bins exactly on an edge would weigh 0 and are left out.
      if (b >= right) break;
      if (b <= left) continue;
      if (bank.weights.empty()) bank.first = k;
      // The slopes are straight in mel, not in hertz.
      const double w = b <= centre ? (b - left) / (centre - left) : (right - b) / (right - centre);
      bank.weights.push_back(static_cast<float>(w));
    }
  }
  return banks;
}

std::vector<float> build_window() {
  std::vector<float> w(kFrameLength);
  // The step is 2π / 399, so this window is symmetric and falls to about 0 at both ends.
  for (std::size_t i = 0; i < kFrameLength; ++i)
    w[i] = std::pow(0.5f - 0.5f * std::cos(static_cast<float>(i) * 0.015747333f), 0.85f);
  return w;
}

// DC removal, pre-emphasis and the window, on the frame copied into the first 400 values of `x`.
void prepare(float* x, const std::vector<float>& window) {
  float sum = 0.0f;
  for (std::size_t i = 0; i < kFrameLength; ++i) sum += x[i];
  const float mean = sum / static_cast<float>(kFrameLength);
  for (std::size_t i = 0; i < kFrameLength; ++i) x[i] -= mean;
  // Backwards, so that each step reads the previous sample as it was.
  for (std::size_t i = kFrameLength - 1; i > 0; --i) x[i] -= kPreemphasis * x[i - 1];
  // The first sample has no predecessor and stands in for it, leaving 0.03 of its value.
  x[0] -= kPreemphasis * x[0];
  for (std::size_t i = 0; i < kFrameLength; ++i) x[i] *= window[i];
}

float log_energy(const Bank& bank, const float* power) {
  float e = 0.0f;
  for (std::size_t j = 0; j < bank.weights.size(); ++j)
    e += bank.weights[j] * power[bank.first + j];
  // A NaN energy also takes the floor.
  return std::log(e >= kLogFloor ? e : kLogFloor);
}

}  // namespace

const std::vector<float>& povey_window() {
  static const std::vector<float> window = build_window();
  return window;
}

const std::vector<Bank>& mel_banks() {
  static const std::vector<Bank> banks = build_banks();
  return banks;
}

std::size_t frame_count(std::size_t n) noexcept {
  // The test prevents unsigned wrap-around. 16000 samples give 1 + 15600 / 160 = 98 frames, the
  // half step being dropped.
  return n < kFrameLength ? 0 : 1 + (n - kFrameLength) / kFrameShift;
}

Features compute(std::span<const float> samples) {
  Features out;
  out.frames = frame_count(samples.size());
  if (out.frames == 0) return out;
  out.values.resize(out.frames * kMelBins);
  const auto& window = povey_window();
  const auto& banks = mel_banks();
  const auto& fft = fft::RealFft::of(kFftSize);
  fft::Buffer<float> frame(kFftSize);
  fft::Buffer<fft::Complex> bins(kFftSize / 2 + 1);
  std::vector<float> power(kFftSize / 2 + 1);
  for (std::size_t t = 0; t < out.frames; ++t) {
    std::copy_n(samples.data() + t * kFrameShift, kFrameLength, frame.data());
    // 112 zeros fill the frame up to the transform size.
    std::fill(frame.data() + kFrameLength, frame.data() + kFftSize, 0.0f);
    prepare(frame.data(), window);
    fft.forward(frame.data(), bins.data());
    for (std::size_t k = 0; k < power.size(); ++k)
      power[k] = bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1];
    float* row = out.values.data() + t * kMelBins;
    for (std::size_t m = 0; m < kMelBins; ++m) row[m] = log_energy(banks[m], power.data());
  }
  return out;
}

}  // namespace tessoru_asr_jp::fbank
