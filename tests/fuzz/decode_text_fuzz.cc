// Text decoding on any bytes: the answer is always valid UTF-8, and valid UTF-8 without a mark
// comes back unchanged.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/unicode.h"
#include "media/decode_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = tessoru::media::decode_text(bytes);
  if (!tessoru_base::unicode::is_valid_utf8(text)) __builtin_trap();
  const bool marked = bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
                      bytes.starts_with("\xFE\xFF");
  if (!marked && tessoru_base::unicode::is_valid_utf8(bytes) && text != bytes) __builtin_trap();
  return 0;
}
