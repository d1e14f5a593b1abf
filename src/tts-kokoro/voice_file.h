#pragma once
// A voice's style matrix: raw little-endian 32-bit floats, 256 per row, at least 510 rows.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tessoru_tts_kokoro {

inline constexpr std::size_t kStyleWidth = 256;
inline constexpr std::size_t kStyleRows = 510;
inline constexpr std::size_t kMinVoiceBytes = kStyleRows * kStyleWidth * sizeof(float);

// The floats of a voice file; trailing bytes that do not fill a float are ignored.
std::vector<float> voice_from_bytes(std::span<const std::uint8_t> bytes);

}  // namespace tessoru_tts_kokoro
