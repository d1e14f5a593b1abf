#include "base/file_stamp.h"

#include <sys/stat.h>

#include <fmt/format.h>

namespace tessoru_base {

std::string file_stamp(const std::filesystem::path& path) {
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(path, ec);
  if (ec) return {};
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0) return {};
  // The inode's change time moves with every write and rename onto the path, which the
  // modification time (settable by copies and archives) does not promise.
  return fmt::format("{}|{}|{}.{}|{}.{}", canonical.native(), static_cast<long long>(st.st_size),
                     static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                     static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
}

}  // namespace tessoru_base
