#pragma once
// The one byte range of an HTTP Range header value that the media server honours.

#include <cstdint>
#include <string_view>

namespace tessoru::media {

struct RangeDecision {
  enum class Kind {
    partial,        // bytes first..last (inclusive) of the file
    unsatisfiable,  // 416
    ignore,         // serve the whole file
  };
  Kind kind = Kind::ignore;
  std::uint64_t first = 0;
  std::uint64_t last = 0;

  friend bool operator==(const RangeDecision&, const RangeDecision&) = default;
};

// "bytes=N-M", "bytes=N-" or "bytes=-N" against a file of `size` bytes; several ranges, other
// units and malformed numbers are ignored.
RangeDecision parse_range(std::string_view value, std::uint64_t size);

}  // namespace tessoru::media
