#include "media/media_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/digest.h"
#include "base/threads.h"
#include "media/mime.h"

namespace tessoru::media {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kOutOfResourcesPause{100};
// What a head may take in memory while it arrives; a longer one is read as if it ended there.
constexpr std::size_t kHeadBytesMax = 64 * 1024;
// Connections taken from the listener per wake-up, so that arriving heads are read in between.
constexpr int kAcceptsPerWake = 64;

bool out_of_resources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

bool set_blocking(const Fd& fd, bool blocking) {
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(fd.get(), F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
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

// A connection whose head is still arriving.
struct Pending {
  Fd fd;
  std::string bytes;
  Clock::time_point deadline;
  std::size_t parsed = 0;  // bytes already looked at for a line feed
  bool ended = false;      // the client has finished sending
};

enum class Progress { more, drop, too_long, done };

// Reads the head from what has arrived; `more` when the head goes on past it.
Progress parse(const Pending& p, RequestHead& head) {
  std::size_t at = 0;
  bool starved = false;
  const bool ended = p.ended || p.bytes.size() >= kHeadBytesMax;
  LineReader reader([&](char* out, std::size_t room) -> std::ptrdiff_t {
    if (at == p.bytes.size()) {
      if (ended) return 0;
      starved = true;
      return -1;
    }
    const std::size_t n = std::min(room, p.bytes.size() - at);
    std::memcpy(out, p.bytes.data() + at, n);
    at += n;
    return static_cast<std::ptrdiff_t>(n);
  });
  auto read = read_request_head(reader);
  if (read) {
    head = std::move(*read);
    return Progress::done;
  }
  if (starved) return Progress::more;
  return read.error() == HeadFault::too_long ? Progress::too_long : Progress::drop;
}

// Whether what arrived can have ended the head: a new line feed, the end of the input, or a
// request line already too long.
bool worth_parsing(Pending& p) {
  const bool new_line = p.bytes.find('\n', p.parsed) != std::string::npos;
  p.parsed = p.bytes.size();
  return new_line || p.ended || p.bytes.size() >= kHeadBytesMax ||
         (p.bytes.find('\n') == std::string::npos && p.bytes.size() >= kHeadLineMax);
}

// Takes what the client has sent so far; false (and the connection closed) when it failed.
bool receive(Pending& p) {
  char buffer[16 * 1024];
  while (!p.ended && p.bytes.size() < kHeadBytesMax) {
    const std::size_t room = std::min(sizeof buffer, kHeadBytesMax - p.bytes.size());
    const ssize_t n = ::recv(p.fd.get(), buffer, room, MSG_DONTWAIT);
    if (n > 0) {
      p.bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      p.ended = true;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else {
      p.fd.reset();
      return false;
    }
  }
  return true;
}

// A whole head arrived: answered on a thread of its own, or "503" at once when every slot is in
// use.
void dispatch(const std::shared_ptr<const Inner>& inner, Fd connection, RequestHead head) {
  if (inner->connections.fetch_add(1) >= inner->options.max_connections) {
    inner->connections.fetch_sub(1);
    simple(connection, 503, "Service Unavailable", head.method == "HEAD");
    close_gracefully(std::move(connection));
    return;
  }
  ConnectionSlot slot(inner);
  if (!set_blocking(connection, true)) return;
  auto thread = tessoru_base::spawn_thread(
      "tessoru-media-conn",
      [slot = std::move(slot), connection = std::move(connection),
       head = std::move(head)]() mutable { slot.inner().serve(std::move(connection), head); });
  if (thread) thread->detach();
}

void run_heads(std::shared_ptr<const Inner> inner, int listener, std::deque<Pending> pending);

// Accepts what is waiting on the listener; a full waiting list gives up its oldest connection.
void accept_some(const std::shared_ptr<const Inner>& inner, int listener,
                 std::deque<Pending>& pending) {
  for (int i = 0; i < kAcceptsPerWake; ++i) {
    Fd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    const int error = errno;
    if (!inner->alive->load()) return;  // the just-accepted connection closes with its Fd
    if (!connection) {
      if (out_of_resources(error)) inner->options.pause(kOutOfResourcesPause);
      return;
    }
    if (pending.size() >= std::max<std::size_t>(1, inner->options.max_pending)) pending.pop_front();
    pending.push_back(
        Pending{std::move(connection), {}, Clock::now() + inner->options.head_deadline});
  }
}

// One thread reads every arriving head without blocking, so that a slow client holds a
// descriptor and a little memory, never a thread, and the page's requests are answered beside
// any number of them. After the stop (listener -1) it finishes the heads that were arriving.
void run_heads(std::shared_ptr<const Inner> inner, int listener, std::deque<Pending> pending) {
  std::vector<pollfd> polled;
  while (listener >= 0 || !pending.empty()) {
    polled.clear();
    if (listener >= 0) polled.push_back({listener, POLLIN, 0});
    const std::size_t first = polled.size();
    auto earliest = Clock::time_point::max();
    for (const auto& p : pending) {
      polled.push_back({p.fd.get(), POLLIN, 0});
      earliest = std::min(earliest, p.deadline);
    }
    int timeout = -1;
    if (!pending.empty()) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now());
      timeout = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 60'000));
    }
    if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) {
      inner->options.pause(kOutOfResourcesPause);
      continue;
    }
    if (listener >= 0 && !inner->alive->load()) {
      // The heads under way are finished on a thread of their own (they are answered "410").
      if (!pending.empty()) {
        auto rest = tessoru_base::spawn_thread(
            "tessoru-media", [inner, pending = std::move(pending)]() mutable {
              run_heads(std::move(inner), -1, std::move(pending));
            });
        if (rest) rest->detach();
      }
      return;
    }
    const auto now = Clock::now();
    std::deque<Pending> waiting;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      Pending& p = pending[i];
      if (polled[first + i].revents == 0 || !receive(p) || !worth_parsing(p)) {
        if (p.fd && now < p.deadline) waiting.push_back(std::move(p));
        continue;
      }
      RequestHead head;
      switch (parse(p, head)) {
        case Progress::more:
          if (now < p.deadline) waiting.push_back(std::move(p));
          break;
        case Progress::drop:
          break;
        case Progress::too_long:
          simple(p.fd, 414, "URI Too Long", false);
          close_gracefully(std::move(p.fd));
          break;
        case Progress::done:
          dispatch(inner, std::move(p.fd), std::move(head));
          break;
      }
    }
    pending = std::move(waiting);
    if (listener >= 0 && (polled[0].revents & POLLIN) != 0) accept_some(inner, listener, pending);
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
  if (!set_blocking(running->listener, false))
    return std::unexpected(fmt::format("起本地服务失败: {}", std::strerror(errno)));
  auto thread = tessoru_base::spawn_thread(
      "tessoru-media", [shared = std::shared_ptr<const Inner>(inner),
                        fd = running->listener.get()] { run_heads(shared, fd, {}); });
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
