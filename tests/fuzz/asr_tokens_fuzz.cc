// The recogniser's token table on any bytes: it reads without fault, and no id at or beyond its
// size has a text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "asr-jp/tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto table = tessoru_asr_jp::rnnt::TokenTable::parse(text);
  for (std::uint64_t id = 0; id < 64; ++id)
    if (id >= table.size() && !table.text(id).empty()) __builtin_trap();
  return 0;
}
