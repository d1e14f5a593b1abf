#pragma once
// Millisecond arithmetic that never wraps: a difference stops at 0, a sum at the largest time.

#include <cstdint>
#include <limits>

namespace tessoru_asr_jp {

constexpr std::uint32_t sub_ms(std::uint32_t a, std::uint32_t b) noexcept {
  return a > b ? a - b : 0;
}

constexpr std::uint32_t add_ms(std::uint32_t a, std::uint64_t b) noexcept {
  const std::uint64_t sum = a + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(sum);
}

// A count of milliseconds held in 64 bits, clamped into a time.
constexpr std::uint32_t clamp_ms(std::uint64_t ms) noexcept {
  return add_ms(0, ms);
}

}  // namespace tessoru_asr_jp
