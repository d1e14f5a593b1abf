// Lines of UniDic's lexicon on any bytes: fields split without reading past the line, accepted
// rows have a surface, a hiragana reading and a kernel, and the kept rows are one per surface and
// reading.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "tessoru-dicts/unidic_lex.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tessoru_dicts::AccentRows rows;
  tessoru_dicts::CsvFields fields;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (fields.parse(line)) check(fields.size() >= 1);
    auto row = tessoru_dicts::parse_lex_line(line);
    if (!row) continue;
    check(!row->surface.empty() && !row->reading.empty() && row->accent >= 0);
    rows.add(std::move(*row));
  }
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& r : rows.take()) check(seen.emplace(r.surface, r.reading).second);
  return 0;
}
