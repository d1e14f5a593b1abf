#pragma once
// The loopback HTTP server of the open video: one file, under a secret path, on 127.0.0.1, with
// single byte ranges, so that the page's player can stream and seek it. Dropping the server
// stops it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "media/request_head.h"
#include "media/socket.h"

namespace tessoru::media {

struct ServerOptions {
  // From its acceptance a connection has this long to send its whole request head.
  std::chrono::milliseconds head_deadline{10'000};
  std::chrono::milliseconds write_timeout{10'000};
  // Requests answered at once; one more is answered "503 Service Unavailable" at once.
  std::size_t max_connections = 32;
  // Connections still sending their heads; one more closes the oldest of them.
  std::size_t max_pending = 256;
  // How the accept loop waits after running out of descriptors or memory.
  std::function<void(std::chrono::milliseconds)> pause{};
};

// What the accept thread and every connection thread share; read-only apart from the flags.
struct Inner {
  std::string token;
  std::filesystem::path path;  // canonical
  std::string_view mime;
  std::shared_ptr<std::atomic<bool>> alive;
  ServerOptions options;
  mutable std::atomic<std::size_t> connections{0};

  // Answers the request whose head was read from the connection, and closes it.
  void serve(Fd connection, const RequestHead& head) const;
};

// Writes a short plain-text answer ("HTTP/1.1 {code} {reason}"); the reason is the body unless
// the request was a HEAD.
bool simple(const Fd& connection, int code, std::string_view reason, bool head_only);

class MediaServer {
 public:
  // Serves the regular file at `path`; the error is a message for the learner.
  static std::expected<MediaServer, std::string> start(const std::filesystem::path& path,
                                                       ServerOptions options = {});

  MediaServer(MediaServer&&) noexcept;
  MediaServer& operator=(MediaServer&&) noexcept;
  ~MediaServer();

  const std::string& token() const;
  const std::filesystem::path& path() const;
  std::uint16_t port() const;
  // "http://127.0.0.1:{port}/{token}"
  std::string url() const;

 private:
  struct Running;
  explicit MediaServer(std::unique_ptr<Running> running);

  std::unique_ptr<Running> running_;
};

}  // namespace tessoru::media
