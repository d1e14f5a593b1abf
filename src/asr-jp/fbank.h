#pragma once
// 80-dimensional log-mel filterbank features of 16 kHz mono audio, the recogniser's input.
//
// 25 ms frames every 10 ms (only frames that fit wholly in the signal), DC removal,
// pre-emphasis 0.97, a Povey window, a 512-point FFT, the power spectrum, 80 triangular mel filters
// from 20 to 7600 Hz and the natural logarithm with a floor of single-precision epsilon. No dither,
// energy or normalisation: the same samples give the same bits.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tessoru_asr_jp::fbank {

inline constexpr std::size_t kFrameLength = 400;
inline constexpr std::size_t kFrameShift = 160;
inline constexpr std::size_t kFftSize = 512;
inline constexpr std::size_t kMelBins = 80;
inline constexpr float kLogFloor = 1.1920929e-7f;

// One triangular filter: weights for a run of FFT bins starting at bin `first`.
struct Bank {
  std::vector<float> weights;
  std::size_t first = 0;
};

// The window and the filters, built once on first use (safe under concurrent first use).
const std::vector<float>& povey_window();
const std::vector<Bank>& mel_banks();

struct Features {
  std::size_t frames = 0;     // T
  std::vector<float> values;  // T × 80, frame by frame, filters in ascending frequency
};

// The number of whole frames in n samples.
std::size_t frame_count(std::size_t n) noexcept;

Features compute(std::span<const float> samples);

}  // namespace tessoru_asr_jp::fbank
