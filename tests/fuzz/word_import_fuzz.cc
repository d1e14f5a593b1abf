// Word-list import on any bytes: the first byte picks the format named by the page ("json",
// "csv", "tsv", "txt" or one left to sniffing), the rest is the text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/vocab/vocab_io_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::string_view kFormats[] = {"json", "csv", "tsv", "txt", "auto"};
  const std::string_view format = kFormats[data[0] % std::size(kFormats)];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (const auto& row : tessoru::parse_import_rows(text, format, 20000)) {
    // Only JSON records carry a card, and every card keeps the ease floor.
    if (row.card && row.card->ease < 1.3f) __builtin_trap();
  }
  return 0;
}
