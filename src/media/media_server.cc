#include "media/media_server.h"

#include <sys/socket.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/digest.h"
#include "base/threads.h"
#include "media/mime.h"

namespace tessoru::media {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kOutOfResourcesPause{100};

bool out_of_resources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Counts a connection as served for as long as it lives.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::shared_ptr<const Inner> inner) : inner_(std::move(inner)) {}
  ConnectionSlot(ConnectionSlot&& other) noexcept : inner_(std::move(other.inner_)) {}
  ConnectionSlot(const ConnectionSlot&) = delete;
  ~ConnectionSlot() {
    if (inner_) inner_->connections.fetch_sub(1);
  }
  const Inner& inner() const { return *inner_; }

 private:
  std::shared_ptr<const Inner> inner_;
};

void accept_loop(const std::shared_ptr<const Inner>& inner, int listener) {
  while (true) {
    Fd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    const int error = errno;
    if (!inner->alive->load()) return;  // the just-accepted connection closes with its Fd
    if (!connection) {
      if (out_of_resources(error)) inner->options.pause(kOutOfResourcesPause);
      continue;
    }
    if (inner->connections.fetch_add(1) >= inner->options.max_connections) {
      inner->connections.fetch_sub(1);
      continue;  // too many at once: closed without an answer
    }
    ConnectionSlot slot(inner);
    auto thread = tessoru_base::spawn_thread(
        "tessoru-media-conn",
        [slot = std::move(slot), connection = std::move(connection)]() mutable {
          slot.inner().serve(std::move(connection));
        });
    if (thread) thread->detach();
  }
}

}  // namespace

struct MediaServer::Running {
  std::shared_ptr<Inner> inner;
  Fd listener;
  std::uint16_t port = 0;
  tessoru_base::Thread accept_thread;

  ~Running() {
    if (!accept_thread.joinable()) return;
    inner->alive->store(false);
    // Wake the blocked accept so that it sees the flag; without a connection, shut the listener.
    if (!connect_loopback(port)) ::shutdown(listener.get(), SHUT_RDWR);
    accept_thread.join();
  }
};

std::expected<MediaServer, std::string> MediaServer::start(const fs::path& path,
                                                           ServerOptions options) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  if (ec) return std::unexpected(fmt::format("找不到文件 {}: {}", path.string(), ec.message()));
  if (!fs::is_regular_file(canonical, ec)) {
    return std::unexpected(fmt::format("不是普通文件:{}", canonical.string()));
  }
  if (!options.pause) {
    options.pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  }

  auto inner = std::make_shared<Inner>();
  inner->path = canonical;
  inner->mime = mime_type(canonical);
  inner->token = tessoru_base::random_hex(16);
  inner->alive = std::make_shared<std::atomic<bool>>(true);
  inner->options = std::move(options);

  auto listener = listen_loopback();
  if (!listener)
    return std::unexpected(fmt::format("起本地服务失败: {}", listener.error().message()));
  const auto port = local_port(*listener);
  if (!port) return std::unexpected(fmt::format("取端口失败: {}", port.error().message()));

  auto running = std::make_unique<Running>();
  running->inner = inner;
  running->listener = std::move(*listener);
  running->port = *port;
  // The listener stays open until the accept thread has been joined.
  auto thread = tessoru_base::spawn_thread(
      "tessoru-media", [shared = std::shared_ptr<const Inner>(inner),
                        fd = running->listener.get()] { accept_loop(shared, fd); });
  if (!thread) return std::unexpected(fmt::format("起服务线程失败: {}", thread.error()));
  running->accept_thread = std::move(*thread);
  return MediaServer(std::move(running));
}

MediaServer::MediaServer(std::unique_ptr<Running> running) : running_(std::move(running)) {}
MediaServer::MediaServer(MediaServer&&) noexcept = default;
MediaServer& MediaServer::operator=(MediaServer&&) noexcept = default;
MediaServer::~MediaServer() = default;

const std::string& MediaServer::token() const {
  return running_->inner->token;
}

const fs::path& MediaServer::path() const {
  return running_->inner->path;
}

std::uint16_t MediaServer::port() const {
  return running_->port;
}

std::string MediaServer::url() const {
  return fmt::format("http://127.0.0.1:{}/{}", port(), token());
}

}  // namespace tessoru::media
