/*
 * Wraps the socket calls around Fd, which closes its descriptor on each way out. The functions
 * that set up a socket hand back the system's error code, while those that move data answer only a
 * count or a success flag. A listener is made first and then asked for its port, because the
 * system picks it during the bind.
 */
#include "media/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tessoru::media {
namespace {

constexpr int kBacklog = 64;
// Bounds the draining at about 1 MiB, so a peer that keeps sending cannot hold close_gracefully
// for ever.
constexpr std::size_t kDrainMax = 1 << 20;

// Has to be called right after the failed call, before another one can overwrite errno.
std::error_code last_error() {
  return {errno, std::system_category()};
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Splits the time into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
timeval to_timeval(std::chrono::milliseconds d) {
  const auto ms = d.count() > 0 ? d.count() : 1;  // 0 would mean no time-out at all
  return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this test a self-move would close the descriptor and leave the object empty.
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::expected<Fd, std::error_code> listen_loopback() {
  Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return std::unexpected(last_error());
  // Port 0 asks the system for a free port; local_port reads which one it was.
  const sockaddr_in address = loopback(0);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.get(), kBacklog) != 0) {
    return std::unexpected(last_error());
  }
  return socket;
}

std::expected<std::uint16_t, std::error_code> local_port(const Fd& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(last_error());
  }
  return ntohs(address.sin_port);
}

std::expected<Fd, std::error_code> connect_loopback(std::uint16_t port) {
  Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return std::unexpected(last_error());
  const sockaddr_in address = loopback(port);
  while (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
         0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  return socket;
}

bool set_timeouts(const Fd& socket, std::chrono::milliseconds read,
                  std::chrono::milliseconds write) {
  const timeval r = to_timeval(read);
  const timeval w = to_timeval(write);
  // If the second call fails, the receive time-out has already been changed.
  return ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r) == 0 &&
         ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &w, sizeof w) == 0;
}

std::ptrdiff_t receive_some(const Fd& socket, char* data, std::size_t size) {
  while (true) {
    const ssize_t n = ::recv(socket.get(), data, size, 0);
    if (n >= 0) return n;
    // Only an interruption by a signal is retried; a time-out comes back as -1 like other errors.
    if (errno != EINTR) return -1;
  }
}

bool send_all(const Fd& socket, std::string_view data, bool more) {
  const int flags = MSG_NOSIGNAL | (more ? MSG_MORE : 0);
  while (!data.empty()) {
    const ssize_t n = ::send(socket.get(), data.data(), data.size(), flags);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // send may accept only part of the data, so the loop goes on with the rest. The send time-out
    // thus applies to each call, not to the whole write.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void close_gracefully(Fd socket) {
  ::shutdown(socket.get(), SHUT_WR);
  char sink[4096];
  for (std::size_t drained = 0; drained < kDrainMax;) {
    // MSG_DONTWAIT takes only input that is already there; when none is left, recv answers -1 and
    // the loop ends. The descriptor closes when the by-value `socket` goes out of scope.
    const ssize_t n = ::recv(socket.get(), sink, sizeof sink, MSG_DONTWAIT);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
}

}  // namespace tessoru::media
