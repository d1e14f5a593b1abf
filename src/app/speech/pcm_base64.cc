/*
 * Turns Base64 text back into signed samples, giving the same result whatever the host's byte
 * order.
 */
#include "app/speech/pcm_base64.h"

#include "base/digest.h"

namespace tessoru {

std::vector<std::int16_t> b64_to_pcm(std::string_view text) {
  const auto bytes = tessoru_base::base64_decode(text);
  if (!bytes) return {};
  std::vector<std::int16_t> samples(bytes->size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto lo = static_cast<std::uint8_t>((*bytes)[2 * i]);
    const auto hi = static_cast<std::uint8_t>((*bytes)[2 * i + 1]);
    // Low byte first: 0x34 then 0x12 gives 0x1234, and 0xff 0xff gives -1.
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
  }
  return samples;
}

}  // namespace tessoru
