// A selection owner's answer, as the capture turns it into text: the first byte picks the
// encoding the owner claimed. The text is always valid UTF-8, and the captured text is trimmed
// and never empty.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/unicode.h"
#include "platform/capture_core.h"
#include "platform/x11_selection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  namespace cap = tessoru_platform::capture;
  const auto encoding =
      data[0] & 1 ? cap::SelectionEncoding::kLatin1 : cap::SelectionEncoding::kUtf8;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text = cap::selection_to_utf8(bytes, encoding);
  if (!tessoru_base::unicode::is_valid_utf8(text)) __builtin_trap();
  if (auto captured = cap::captured_text(text)) {
    if (captured->empty() || tessoru_base::unicode::trim(*captured) != *captured) __builtin_trap();
  }
  return 0;
}
