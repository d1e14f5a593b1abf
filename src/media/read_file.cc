/*
 * Forwards reading a file and wording its errors to the same base helper, so the error codes and
 * their texts stay a pair.
 */
#include "media/read_file.h"

#include "base/named_file.h"

namespace tessoru::media {

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                      std::uint64_t limit) {
  return tessoru_base::read_named_file(path, limit);
}

// A caller that gave read_file its own limit passes the same one here.
std::string read_file_error_text(const std::filesystem::path& path, std::error_code error,
                                 std::uint64_t limit) {
  return tessoru_base::named_file_error_text(path, error, limit);
}

}  // namespace tessoru::media
