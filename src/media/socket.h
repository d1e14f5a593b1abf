#pragma once
// The few POSIX socket steps of the loopback media server: an owned descriptor, a listener on
// 127.0.0.1, time-outs, and complete writes.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string_view>
#include <system_error>
#include <utility>

namespace tessoru::media {

// An owned file descriptor, closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// A TCP listener bound to 127.0.0.1 on a port the system picks.
std::expected<Fd, std::error_code> listen_loopback();
std::expected<std::uint16_t, std::error_code> local_port(const Fd& socket);
// A connection to 127.0.0.1:port.
std::expected<Fd, std::error_code> connect_loopback(std::uint16_t port);

// Receive and send time-outs of a connection.
bool set_timeouts(const Fd& socket, std::chrono::milliseconds read,
                  std::chrono::milliseconds write);

// Reads at most `size` bytes: the count, 0 at the end, -1 on an error or a time-out.
std::ptrdiff_t receive_some(const Fd& socket, char* data, std::size_t size);
// Writes all of `data`; false on an error or a time-out (a closed peer raises no signal). With
// `more`, the data waits to go out with what is written next.
bool send_all(const Fd& socket, std::string_view data, bool more = false);

// Ends the connection so that what was written reaches the peer: no more writes, the input that
// already arrived is read away (a close with unread input would reset the connection), then
// closed.
void close_gracefully(Fd socket);

}  // namespace tessoru::media
