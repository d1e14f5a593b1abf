#pragma once
// Files that the learner or a folder named, opened for reading.
//
// Such a path may name anything: a FIFO or a device blocks an open or a read for ever, or never
// ends. The file is therefore opened without blocking and refused, before anything is read, unless
// it is a regular file; and a whole read of it stops at a cap fitting its kind.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace tessoru_base {

enum class NamedFileError : int {
  kNotRegular = 1,  // a FIFO, a device or a socket (a directory is EISDIR)
  kTooLarge = 2,    // more bytes than the reader's cap
};

const std::error_category& named_file_category();
std::error_code make_error_code(NamedFileError e);

// An open descriptor, closed with the value.
class ReadFd {
 public:
  explicit ReadFd(int fd = -1) : fd_(fd) {}
  ReadFd(ReadFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ReadFd& operator=(ReadFd&& other) noexcept;
  ReadFd(const ReadFd&) = delete;
  ReadFd& operator=(const ReadFd&) = delete;
  ~ReadFd();

  int get() const { return fd_; }
  // Hands the descriptor over; the value no longer closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The file open for blocking reads, or the system's error; kNotRegular for anything but a regular
// file other than a directory, EISDIR for a directory (the open itself never waits for a writer or
// a device).
std::expected<ReadFd, std::error_code> open_named_file(const std::filesystem::path& path);

// What an open file holds from where it stands, at most `limit` + 1 bytes (one past the limit tells
// "exactly at the limit" from "past it"), with the size on record reserved; or the system's error.
std::expected<std::string, std::error_code> read_up_to_past(const ReadFd& file,
                                                            std::uint64_t limit);

// The whole file, or kTooLarge when it holds more than `limit` bytes (by its size on record, before
// anything is read, or by what reading found).
std::expected<std::string, std::error_code> read_named_file(const std::filesystem::path& path,
                                                            std::uint64_t limit);

// An error of the two functions above in the learner's words: the file's name and what is wrong
// with it for kNotRegular and kTooLarge (with `limit` in whole MiB), the system's text otherwise.
std::string named_file_error_text(const std::filesystem::path& path, std::error_code error,
                                  std::uint64_t limit = 0);

}  // namespace tessoru_base

template <>
struct std::is_error_code_enum<tessoru_base::NamedFileError> : std::true_type {};
