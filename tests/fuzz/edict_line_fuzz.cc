// The EDICT line reader on any bytes, both as the EUC-JP the file holds and as UTF-8: an accepted
// line has a reading and a sense, its brief opens the first sense, and no form carries the
// separators of the line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tessoru-dicts/edict_line.h"
#include "tessoru-dicts/euc_jp.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void read_line(std::string_view line) {
  const auto e = tessoru_dicts::parse_edict_line(line);
  if (!e) return;
  check(!e->readings.empty() && !e->senses.empty() && !e->brief.empty());
  check(e->senses.front().starts_with(e->brief));
  for (const auto* forms : {&e->written, &e->readings})
    for (const auto& f : *forms)
      check(!f.empty() && f.find_first_of(" /[]()") == std::string::npos);
  for (const auto& s : e->senses) check(!s.empty() && s.find('/') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto decoder = tessoru_dicts::EucJpDecoder::create();
  check(decoder.has_value());
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read_line(bytes);
  if (const auto text = decoder->decode(bytes)) read_line(*text);
  return 0;
}
