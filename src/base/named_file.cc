/*
 * Opens a path, judges its kind on the open descriptor rather than on the path, and reads it into
 * memory under a byte cap. read_named_file chains the steps: open_named_file gives a ReadFd, the
 * recorded size is compared with the cap, then read_up_to_past reads and the real length is
 * compared again. Failures travel as std::error_code, either errno values or the two
 * NamedFileError values in a category of their own, and named_file_error_text turns them into
 * text.
 */
#include "base/named_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tessoru_base {
namespace {

// Must be called straight after the failed call, before another one can overwrite errno.
std::error_code last_error() {
  return {errno, std::system_category()};
}

class Category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "named file"; }
  std::string message(int value) const override {
    switch (static_cast<NamedFileError>(value)) {
      case NamedFileError::kNotRegular:
        return "不是普通文件";
      case NamedFileError::kTooLarge:
        return "文件太大";
    }
    return "未知错误";
  }
};

// The file's name as the learner sees it: its last component, or the whole path without one.
std::string shown_name(const std::filesystem::path& path) {
  const auto name = path.filename();
  return name.empty() ? path.string() : name.string();
}

}  // namespace

const std::error_category& named_file_category() {
  // Error categories are compared by address, so all codes have to share this single instance.
  static const Category category;
  return category;
}

std::error_code make_error_code(NamedFileError e) {
  return {static_cast<int>(e), named_file_category()};
}

ReadFd& ReadFd::operator=(ReadFd&& other) noexcept {
  // Without this check, moving a value onto itself would close the descriptor it goes on holding.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ReadFd::~ReadFd() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<ReadFd, std::error_code> open_named_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer; with it, the open answers at once and
  // the kind is known before anything is read.
  ReadFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return std::unexpected(last_error());
  // A directory keeps the system's own word for it.
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::error_code(EISDIR, std::system_category()));
  if (!S_ISREG(st.st_mode)) return std::unexpected(make_error_code(NamedFileError::kNotRegular));
  // Non-blocking mode served only the open. It is cleared here and the other status flags are
  // kept.
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return std::unexpected(last_error());
  return file;
}

std::expected<std::string, std::error_code> read_up_to_past(const ReadFd& file,
                                                            std::uint64_t limit) {
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return std::unexpected(last_error());
  // The recorded size only guides the reservation; the loop below ends at end of file or at
  // `want`, whatever size was recorded.
  const std::uint64_t recorded = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  const std::uint64_t want = limit + 1;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(std::min(recorded, want)));
  char buffer[65536];
  while (bytes.size() < want) {
    // With a limit of 100000, `want` is 100001: after a full first read of 65536 bytes the next
    // asks for at most 34465, so the result never passes `want`.
    const auto room =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, want - bytes.size()));
    const ssize_t n = ::read(file.get(), buffer, room);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before it delivered anything, so it is repeated.
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::expected<std::string, std::error_code> read_named_file(const std::filesystem::path& path,
                                                            std::uint64_t limit) {
  auto file = open_named_file(path);
  if (!file) return std::unexpected(file.error());
  struct stat st {};
  if (::fstat(file->get(), &st) != 0) return std::unexpected(last_error());
  // Spares reading a file already known to be too large; the second check catches one that grew or
  // holds more than it records.
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > limit)
    return std::unexpected(make_error_code(NamedFileError::kTooLarge));
  auto bytes = read_up_to_past(*file, limit);
  if (bytes && bytes->size() > limit)
    return std::unexpected(make_error_code(NamedFileError::kTooLarge));
  return bytes;
}

std::string named_file_error_text(const std::filesystem::path& path, std::error_code error,
                                  std::uint64_t limit) {
  // The enum is converted through make_error_code, so the category must match too: a system error
  // numbered 1 is not taken for kNotRegular.
  if (error == NamedFileError::kNotRegular) return fmt::format("{} 不是普通文件", shown_name(path));
  if (error == NamedFileError::kTooLarge)
    return fmt::format("{} 超过 {} MB", shown_name(path), limit / (1024 * 1024));
  return error.message();
}

}  // namespace tessoru_base
