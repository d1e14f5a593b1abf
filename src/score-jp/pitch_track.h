#pragma once
// Fundamental frequency frame by frame with the YIN method: windows of 1024 samples every 320
// samples, periods searched between 70 and 400 Hz.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tessoru_score_jp {

inline constexpr std::size_t kPitchWindow = 1024;
inline constexpr std::size_t kPitchHop = 320;

// One pitch in Hz per frame (0 when unvoiced). No frames for fewer than 1024 samples, or for a
// rate whose period range is empty.
std::vector<float> pitch_frames(std::span<const float> samples, std::uint32_t rate);

// The pitch of one window of kPitchWindow samples, periods τmin … τmax.
float frame_pitch(std::span<const float> window, std::size_t tau_min, std::size_t tau_max,
                  std::uint32_t rate);

}  // namespace tessoru_score_jp
