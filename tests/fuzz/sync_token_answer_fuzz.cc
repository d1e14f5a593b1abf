// A token answer of the backend's auth service: read or refused, never quoting the tokens.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sync/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto t = tessoru::sync::parse_token_resp(text);
  if (!t && t.error().find("last read") != std::string::npos) __builtin_trap();
  return 0;
}
