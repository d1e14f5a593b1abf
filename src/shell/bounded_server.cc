/*
 * Serves one accepted socket: the deadline starts here, httplib processes a single request over a
 * BoundedStream, and the descriptor is then shut down and closed.
 */
#include "shell/bounded_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include "shell/bounded_stream.h"

namespace tessoru_shell {

bool BoundedServer::process_and_close_socket(socket_t sock) {
  using namespace std::chrono_literals;
  BoundedStream stream(sock, BoundedStream::Clock::now() + read_timeout_, 5s);
  bool closed = true;
  const bool ok = process_request(stream, /*close_connection=*/true, closed, nullptr);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace tessoru_shell
