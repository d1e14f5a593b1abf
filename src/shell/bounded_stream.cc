/*
 * Moves one connection's bytes between its socket and httplib. read refills buffer_ only when it
 * is empty, after polling up to the deadline, and passes head bytes through count_head before
 * handing them out; write polls for room first. begin_ and end_ mark the unread part of the
 * buffer, which is empty when they are equal.
 */
#include "shell/bounded_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tessoru_shell {

namespace {

bool wait_for(socket_t sock, short events, int timeout_ms) {
  pollfd p{sock, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, std::max(timeout_ms, 0));
    if (n < 0 && errno == EINTR) continue;
    // A hangup or error counts as ready too, so the recv or send that follows reports it.
    return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

void address_of(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  }
  ip = text;
}

}  // namespace

BoundedStream::BoundedStream(socket_t sock, Clock::time_point deadline,
                             std::chrono::milliseconds write_timeout)
    : sock_(sock), deadline_(deadline), write_timeout_(write_timeout) {}

bool BoundedStream::wait_readable() const {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
  if (left <= 0) return false;
  // Capped at 1 << 30 ms, about 12 days, so that the value fits an int.
  return wait_for(sock_, POLLIN, static_cast<int>(std::min<long long>(left, 1 << 30)));
}

bool BoundedStream::is_readable() const {
  return begin_ < end_ || wait_readable();
}

bool BoundedStream::is_writable() const {
  return wait_for(sock_, POLLOUT, static_cast<int>(write_timeout_.count()));
}

// Follows the head byte by byte as it is handed out; false when a bound is passed.
bool BoundedStream::count_head(const char* ptr, std::size_t size) {
  for (std::size_t i = 0; i < size && in_head_; ++i) {
    if (++head_ > kMaxHead) return false;
    const char c = ptr[i];
    // With "GET / HTTP/1.1\r\n\r\n" the first LF follows text and starts a new line; the second
    // follows only a CR, so the head ends and later bytes go uncounted.
    if (c == '\n') {
      if (!line_has_text_) in_head_ = false;  // an empty line ("\r\n" or "\n") ends the head
      line_ = 0;
      line_has_text_ = false;
      continue;
    }
    // The CR counts but the LF does not: byte 8192 of a line passes, byte 8193 is refused.
    if (++line_ > kMaxHeadLine) return false;
    if (c != '\r') line_has_text_ = true;
  }
  return true;
}

ssize_t BoundedStream::read(char* ptr, std::size_t size) {
  if (begin_ == end_) {
    if (!wait_readable()) return -1;
    ssize_t n;
    do {
      n = ::recv(sock_, buffer_, sizeof buffer_, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return n;
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
  }
  const std::size_t n = std::min(size, end_ - begin_);
  // Checked before copying, so a refused read hands out nothing and leaves begin_ where it was.
  if (in_head_ && !count_head(buffer_ + begin_, n)) return -1;
  std::memcpy(ptr, buffer_ + begin_, n);
  begin_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t BoundedStream::write(const char* ptr, std::size_t size) {
  if (!is_writable()) return -1;
  ssize_t n;
  do {
    // Without MSG_NOSIGNAL, sending to a peer that has gone would raise SIGPIPE, which ends the
    // process by default. A partial send returns its own count.
    n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

void BoundedStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    address_of(addr, ip, port);
}

void BoundedStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    address_of(addr, ip, port);
}

}  // namespace tessoru_shell
