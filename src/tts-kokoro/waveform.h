#pragma once
// The model's raw waveform to speech samples: the health check that discards broken renderings,
// the conversion to 16 bits, and the word-mode trimming of silence at both ends.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tessoru_tts_kokoro {

inline constexpr std::uint32_t kSampleRate = 24000;

// Samples of one rendering, mono, at `sample_rate` Hz.
struct Speech {
  std::vector<std::int16_t> samples;
  std::uint32_t sample_rate = kSampleRate;

  bool operator==(const Speech&) const = default;
};

// Fails with "发音合成异常:…" when there are no samples, any sample is not finite, or every
// sample is below 1e-6 in magnitude (tested in that order).
std::expected<void, std::string> waveform_health(std::span<const float> waveform);

// Each sample clamped to −1 … 1, scaled by 32767 and truncated toward zero.
std::vector<std::int16_t> to_samples(std::span<const float> waveform);

// Cuts silence at both ends, keeping 30 ms before the first and after the last voiced 10 ms frame
// (RMS within 45 dB of the peak), and fades both ends in and out over 8 ms (at most half the
// length). Silence or an empty input is answered unchanged.
std::vector<std::int16_t> trim_dead_air(std::span<const std::int16_t> samples,
                                        std::uint32_t sample_rate);

}  // namespace tessoru_tts_kokoro
