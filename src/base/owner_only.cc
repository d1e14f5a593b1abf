/*
 * Makes a file or folder private to its owner through mode bits, handing back the first system
 * error met.
 */
#include "base/owner_only.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tessoru_base {

namespace fs = std::filesystem;

std::error_code make_owner_only_file(const fs::path& file) {
  // O_EXCL joins the existence test and the creation in one step, and the file has mode 0600 from
  // its start.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  if (errno != EEXIST) return {errno, std::generic_category()};
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {errno, std::generic_category()};
  if (!S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) return {};
  // Only the owner's bits survive: 0644 becomes 0600.
  if (::chmod(file.c_str(), st.st_mode & 0700) != 0) return {errno, std::generic_category()};
  return {};
}

std::error_code make_owner_only_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return ec;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  return ec;
}

}  // namespace tessoru_base
