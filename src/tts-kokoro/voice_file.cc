/*
 * Builds each float from four bytes by shifting, so the result depends neither on the host's byte
 * order nor on the input's alignment: 00 00 80 3F becomes 0x3F800000, which is 1.0.
 */
#include "tts-kokoro/voice_file.h"

#include <bit>

namespace tessoru_tts_kokoro {

std::vector<float> voice_from_bytes(std::span<const std::uint8_t> bytes) {
  std::vector<float> out(bytes.size() / sizeof(float));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t* b = bytes.data() + i * sizeof(float);
    const std::uint32_t bits = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                               std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
    out[i] = std::bit_cast<float>(bits);
  }
  return out;
}

}  // namespace tessoru_tts_kokoro
