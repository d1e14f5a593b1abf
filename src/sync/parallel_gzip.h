#pragma once
// A gzip stream made on several cores: the input is cut into pieces that zlib compresses side by
// side, each primed with the 32 KiB before it, all but the last ending on a byte boundary (a sync
// flush), so that the pieces join into one ordinary deflate stream. The CRC-32 is combined from
// the pieces' own. A map of a few megabytes compresses in a fraction of the time one core needs,
// at nearly the same size; a small input takes the plain one-piece path.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace tessoru::sync {

// gzip of the bytes at the zlib level; the error is zlib's text.
std::expected<std::string, std::string> parallel_gzip(std::string_view bytes, int level,
                                                      std::size_t piece = 128 * 1024);

}  // namespace tessoru::sync
