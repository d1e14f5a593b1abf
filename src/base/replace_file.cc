#include "base/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/digest.h"

namespace tessoru_base {

namespace fs = std::filesystem;

namespace {

std::string system_error(int error) {
  return std::strerror(error);
}

// Writes everything, flushes it to the disk and closes; the errno of the first failure, or 0.
int write_whole(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return errno;
  return 0;
}

}  // namespace

std::expected<void, std::string> replace_file(const fs::path& target, std::string_view bytes,
                                              mode_t mode, bool force_mode) {
  // A link is followed, so that the file it names is replaced and the link stays.
  fs::path file = target;
  struct stat st {};
  bool exists = ::stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return std::unexpected(system_error(errno));
  if (exists) {
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
    std::error_code ec;
    file = fs::canonical(target, ec);
    if (ec) return std::unexpected(ec.message());
    if (!force_mode) mode = st.st_mode & 07777;
  }

  fs::path temp = file;
  temp.replace_filename("." + file.filename().string() + "." + random_hex(6) + ".tmp");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return std::unexpected(system_error(errno));
  int error = write_whole(fd, bytes);
  // The umask narrowed a new file's mode; a kept or forced one is set as it is.
  if (error == 0 && (exists || force_mode) && ::fchmod(fd, mode) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), file.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(system_error(error));
  }
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace tessoru_base
