// The media server's request head and Range value on any bytes: the head reader never reads past
// its limits, and a partial range always lies inside the file.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "media/byte_range.h"
#include "media/request_head.h"

namespace media = tessoru::media;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Handed over in pieces of up to 7 bytes, as a slow client would send them.
  media::LineReader reader([&input](char* out, std::size_t room) -> std::ptrdiff_t {
    const std::size_t n = std::min({room, input.size(), std::size_t{7}});
    std::memcpy(out, input.data(), n);
    input.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
  });
  if (const auto head = media::read_request_head(reader); head.has_value()) {
    check(head->method.size() < media::kHeadLineMax && head->target.size() < media::kHeadLineMax);
    for (std::uint64_t file_size :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{10}, std::uint64_t{1} << 40}) {
      const auto range = media::parse_range(head->range.value_or(""), file_size);
      if (range.kind == media::RangeDecision::Kind::partial) {
        check(range.first <= range.last && range.last < file_size);
      }
    }
  }
  return 0;
}
