#include "media/shift_jis_table.h"

#include <unicode/ucnv.h>

namespace tessoru::media {
namespace {

// Pointers 8836..10715 (lead bytes 0xF0..0xF9) are the user-defined area, U+E000 onwards.
constexpr std::size_t kPrivateFirst = 8836;
constexpr std::size_t kPrivateLast = 10715;

}  // namespace

ShiftJisTable::ShiftJisTable() {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("windows-31j", &status);
  if (U_SUCCESS(status)) {
    // Stop at the first error: an unmapped pair maps to nothing rather than to a substitute.
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  }
  for (std::size_t pointer = 0; pointer < kPointers; ++pointer) {
    if (pointer >= kPrivateFirst && pointer <= kPrivateLast) {
      by_pointer_[pointer] = static_cast<char16_t>(0xE000 + pointer - kPrivateFirst);
      continue;
    }
    if (converter == nullptr) continue;
    const std::size_t row = pointer / 188;
    const std::size_t cell = pointer % 188;
    const char bytes[2] = {static_cast<char>(row < 31 ? 0x81 + row : 0xC1 + row),
                           static_cast<char>(cell < 0x3F ? 0x40 + cell : 0x41 + cell)};
    UChar units[4];
    UErrorCode pair_status = U_ZERO_ERROR;
    ucnv_resetToUnicode(converter);
    const int32_t n = ucnv_toUChars(converter, units, 4, bytes, 2, &pair_status);
    if (U_SUCCESS(pair_status) && n == 1) by_pointer_[pointer] = units[0];
  }
  if (converter != nullptr) ucnv_close(converter);
}

const ShiftJisTable& shift_jis_table() {
  static const ShiftJisTable table;
  return table;
}

}  // namespace tessoru::media
