#pragma once
// A recorded answer as the page sends it: 16-bit signed mono samples in order and their rate.

#include <cstdint>
#include <vector>

namespace tessoru_core::voice {

struct Recording {
  std::vector<std::int16_t> samples;
  std::uint32_t sample_rate = 0;  // Hz
};

}  // namespace tessoru_core::voice
