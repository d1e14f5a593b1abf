#pragma once
// A whole file read into memory, but never more than a limit: the size on record is checked
// first, and reading stops one byte past the limit, so a device or a file that grows while it is
// read cannot exhaust memory.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

namespace tessoru::doc {

// The file holds more than the limit: at least `size` bytes.
struct TooLarge {
  std::uint64_t size = 0;
};

using ReadError = std::variant<std::error_code, TooLarge>;

// The bytes of the file, or TooLarge when it holds more than `limit` bytes (by its size on record,
// before anything is read, or by what reading found). Anything but a regular file is refused
// unread with tessoru_base::NamedFileError::kNotRegular.
std::expected<std::string, ReadError> read_capped(const std::filesystem::path& path,
                                                  std::uint64_t limit);

inline constexpr std::uint64_t kMiB = 1024 * 1024;

}  // namespace tessoru::doc
