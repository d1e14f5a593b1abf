/*
 * Checks the limit twice: against the size on record, to refuse early, and against what was read,
 * because the file may have grown or its record may say nothing.
 */
#include "reading/read_capped.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/named_file.h"

namespace tessoru::doc {
namespace {

// Call it right after the failure, before another call can overwrite `errno`.
std::error_code last_error() {
  return {errno, std::system_category()};
}

}  // namespace

std::expected<std::string, ReadError> read_capped(const std::filesystem::path& path,
                                                  std::uint64_t limit) {
  // A FIFO or a device is refused before anything is read.
  auto file = tessoru_base::open_named_file(path);
  if (!file) return std::unexpected(file.error());
  struct stat st {};
  if (::fstat(file->get(), &st) != 0) return std::unexpected(last_error());
  // A record of zero does not prove the file empty; the check after reading decides.
  const std::uint64_t recorded = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (recorded > limit) return std::unexpected(TooLarge{recorded});

  auto bytes = tessoru_base::read_up_to_past(*file, limit);
  if (!bytes) return std::unexpected(bytes.error());
  // Exactly `limit` bytes still pass.
  if (bytes->size() > limit)
    return std::unexpected(TooLarge{std::max<std::uint64_t>(recorded, bytes->size())});
  return std::move(*bytes);
}

}  // namespace tessoru::doc
