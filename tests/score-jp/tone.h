/*
 * Fills n samples with a sine that starts at phase zero, as floats or as 16-bit PCM; a frequency
 * or amplitude of 0 gives silence.
 */
#pragma once
// Test recordings: pure tones and silence.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace tessoru_test {

inline std::vector<float> tone(double hz, std::size_t n, double rate = 16000, double amp = 0.5) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = static_cast<float>(amp * std::sin(2 * std::numbers::pi * hz * i / rate));
  }
  return x;
}

inline std::vector<std::int16_t> tone_pcm(double hz, std::size_t n, double rate = 16000,
                                          double amp = 0.5) {
  std::vector<std::int16_t> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    // For amp up to 1 the product stays within ±32767, so the narrowing cast cannot overflow.
    x[i] = static_cast<std::int16_t>(
        std::lround(32767 * amp * std::sin(2 * std::numbers::pi * hz * i / rate)));
  }
  return x;
}

}  // namespace tessoru_test
