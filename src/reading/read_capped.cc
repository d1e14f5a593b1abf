#include "reading/read_capped.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/named_file.h"

namespace tessoru::doc {
namespace {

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
  const std::uint64_t recorded = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (recorded > limit) return std::unexpected(TooLarge{recorded});

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(recorded));
  // One byte more than the limit tells "exactly at the limit" from "past it".
  const std::uint64_t want = limit + 1;
  char buffer[65536];
  while (bytes.size() < want) {
    const auto room =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, want - bytes.size()));
    const ssize_t n = ::read(file->get(), buffer, room);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (bytes.size() > limit)
    return std::unexpected(TooLarge{std::max<std::uint64_t>(recorded, bytes.size())});
  return bytes;
}

}  // namespace tessoru::doc
