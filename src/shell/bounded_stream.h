#pragma once
// The socket stream of the loopback test bridge, which reads each request under bounds of its own.
//
// cpp-httplib grows a request line or header line without limit until it ends (its length checks
// come only once the line is complete), and waits for each read afresh, so a client that never
// ends a line grows memory for ever and one that trickles holds a server thread for ever. This
// stream refuses the read that would take a line of the request head past kMaxHeadLine bytes, or
// the head past kMaxHead, and every read once the connection's deadline has passed.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace tessoru_shell {

inline constexpr std::size_t kMaxHeadLine = 8 * 1024;  // what httplib allows a complete line
inline constexpr std::size_t kMaxHead = 64 * 1024;

class BoundedStream final : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  // Reads must be done by `deadline`; writes wait at most `write_timeout` for room.
  BoundedStream(socket_t sock, Clock::time_point deadline, std::chrono::milliseconds write_timeout);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, std::size_t size) override;
  ssize_t write(const char* ptr, std::size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

 private:
  bool wait_readable() const;
  bool count_head(const char* ptr, std::size_t size);

  socket_t sock_;
  Clock::time_point deadline_;
  std::chrono::milliseconds write_timeout_;
  char buffer_[4096];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  // The head ends with the first empty line; only the head is bounded.
  bool in_head_ = true;
  std::size_t head_ = 0;
  std::size_t line_ = 0;  // bytes of the current line, its CR included
  bool line_has_text_ = false;
};

}  // namespace tessoru_shell
