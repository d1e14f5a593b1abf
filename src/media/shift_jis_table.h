#pragma once
// The two-byte pairs of Shift_JIS (Windows code page 932) by WHATWG pointer, read once from ICU's
// "windows-31j" converter.

#include <array>
#include <cstddef>

namespace tessoru::media {

class ShiftJisTable {
 public:
  // 60 lead bytes (0x81..0x9F, 0xE0..0xFC) by 188 trail bytes (0x40..0x7E, 0x80..0xFC).
  static constexpr std::size_t kPointers = 60 * 188;

  ShiftJisTable();

  // The character of a lead and trail byte, 0 when the pair maps to nothing.
  char16_t pair(unsigned char lead, unsigned char trail) const {
    if (trail < 0x40 || trail > 0xFC || trail == 0x7F) return 0;
    const std::size_t lead_offset = lead < 0xA0 ? 0x81 : 0xC1;
    const std::size_t trail_offset = trail < 0x7F ? 0x40 : 0x41;
    return by_pointer_[(lead - lead_offset) * 188 + trail - trail_offset];
  }

 private:
  std::array<char16_t, kPointers> by_pointer_{};
};

// The table, built on first use (thread-safe).
const ShiftJisTable& shift_jis_table();

}  // namespace tessoru::media
