// The row answers of the REST tables: card, statistics and practice rows, and the cards in them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sync/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto rows = tessoru::sync::read_card_rows(body)) {
    for (const auto& row : *rows) {
      if (row) (void)tessoru::sync::card_from_json(row->card);
    }
  }
  (void)tessoru::sync::read_stat_rows(body);
  (void)tessoru::sync::read_practice_rows(body);
  return 0;
}
