#pragma once
// The loopback test bridge's HTTP server: cpp-httplib's routing over a BoundedStream, one request
// a connection.
//
// Each connection has `read_timeout` from its acceptance to deliver its request, head and body,
// so that slow clients free their server thread instead of holding all of them. Without keep-alive
// a connection never waits idle for a next request either.

#include <httplib.h>

#include <chrono>

namespace tessoru_shell {

class BoundedServer : public httplib::Server {
 public:
  explicit BoundedServer(std::chrono::milliseconds read_timeout) : read_timeout_(read_timeout) {}

 private:
  bool process_and_close_socket(socket_t sock) override;

  std::chrono::milliseconds read_timeout_;
};

}  // namespace tessoru_shell
