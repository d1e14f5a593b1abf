/*
 * Serves the application's page, commands and events from an HTTP server on its own thread, with
 * handlers that reach the application through Impl. A request first passes the pre-routing token
 * check, then goes to a command, the event stream, a test event or the page. Commands are posted
 * to the main loop while the HTTP handler waits for the answer; events travel the other way, from
 * broadcast() into one queue per connected stream. start() fills in the token, port and host
 * before the thread runs, so handlers read them without a lock. stop() has to wake the streams and
 * waiting commands before it can join the thread.
 */
#include "shell/test_bridge.h"

#include <httplib.h>
#include <glib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/digest.h"
#include "shell/application.h"
#include "shell/bounded_server.h"
#include "shell/bridge_script.h"

namespace tessoru_shell {

using tessoru_base::ipc::Answer;
using tessoru_base::ipc::Call;
using tessoru_base::ipc::Reply;

namespace {

constexpr const char* kCookie = "tessoru_token";
constexpr const char* kBridgePath = "/__tessoru/bridge.js";

// One connected event stream: the events waiting to be written.
struct Stream {
  // Guards `queue` and `closed`; `ready` is signalled after either changes.
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> queue;
  bool closed = false;
};

// Walks the Cookie header one ';' at a time. For "a=1; tessoru_token=ab" the first part ends at 3,
// the search resumes at 4, the leading space is dropped and "ab" is returned. Without a matching
// cookie the result is empty.
std::string cookie_token(const httplib::Request& request) {
  const std::string cookies = request.get_header_value("Cookie");
  const std::string key = std::string(kCookie) + "=";
  for (std::size_t at = 0; at < cookies.size();) {
    std::size_t end = cookies.find(';', at);
    if (end == std::string::npos) end = cookies.size();
    std::string_view part(cookies.data() + at, end - at);
    while (part.starts_with(' ')) part.remove_prefix(1);
    if (part.starts_with(key)) return std::string(part.substr(key.size()));
    at = end + 1;
  }
  return {};
}

// Writes a file only its owner may read, whole or not at all.
bool write_private(const std::string& path, const std::string& text) {
  // The text goes to a neighbouring file first and rename() then puts it in place in one step, so
  // a reader never finds half of it under `path`.
  const std::string temp = path + ".part";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A part file left by an earlier run keeps its mode through O_TRUNC.
  bool ok = ::fchmod(fd, 0600) == 0 &&
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close() stands first so that the descriptor is released even when the write failed; an error
  // it reports also counts as a failure.
  ok = ::close(fd) == 0 && ok;
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  std::remove(temp.c_str());
  return false;
}

// sodium_memcmp takes the same time wherever the first difference lies. It needs equal lengths,
// hence the size check before it.
bool same_secret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void send_text(httplib::Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text, "text/plain; charset=utf-8");
}

// A body of known length goes out as it is. cpp-httplib compresses a set body whenever the client
// accepts it, with Brotli at its highest quality: seconds for a large script, and nothing gained
// on the loopback.
void send_body(httplib::Response& response, std::string body, const std::string& type) {
  if (body.empty()) return response.set_content(std::string(), type);
  // The provider runs after the handler has returned and std::function must be copyable, so the
  // body lives in a shared_ptr held by the lambda.
  auto held = std::make_shared<std::string>(std::move(body));
  response.set_content_provider(
      held->size(), type, [held](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(held->data() + offset, length);
      });
}

// The bridge script goes first in the page's head, so it runs before the page's own scripts.
std::string with_bridge_script(std::string html) {
  const std::string tag = fmt::format("<script src=\"{}\"></script>", kBridgePath);
  // For "<html><head>" the tag starts at 6 and its '>' is at 11, so the script goes in at 12.
  // Searching for '>' separately allows attributes on the tag. When either search fails, the
  // script goes at the very start.
  std::size_t at = html.find("<head");
  if (at != std::string::npos) at = html.find('>', at);
  html.insert(at == std::string::npos ? 0 : at + 1, tag);
  return html;
}

}  // namespace

// The server, its thread and the state its handlers share. Where both locks are needed,
// `streams_mutex` is taken before a stream's own mutex; keep that order to avoid a deadlock. `app`
// is held by reference and must outlive this object.
struct TestBridge::Impl {
  Application& app;
  BoundedServer server;
  std::thread thread;
  int port = 0;
  std::string token;
  std::string host;    // "127.0.0.1:PORT"
  std::string origin;  // "http://127.0.0.1:PORT"
  std::mutex streams_mutex;
  // Shared with the content provider of each stream, so a stream erased here stays valid while its
  // provider still runs.
  std::set<std::shared_ptr<Stream>> streams;
  std::atomic<bool> stopping{false};

  Impl(Application& a, std::chrono::milliseconds read_timeout) : app(a), server(read_timeout) {}

  bool authorised(const httplib::Request& request) const {
    // The match is exact: "localhost:PORT" is refused even though it reaches the same server.
    if (request.get_header_value("Host") != host) return false;
    // The first non-empty source decides: a wrong header token is not rescued by a correct query
    // parameter or cookie.
    std::string given = request.get_header_value("X-Tessoru-Token");
    if (given.empty()) given = request.get_param_value("token");
    if (given.empty()) given = cookie_token(request);
    return same_secret(given, token);
  }

  void serve_page(const httplib::Request& request, httplib::Response& response) {
    if (request.path == kBridgePath) {
      send_body(response, std::string(http_bridge_script()), "text/javascript; charset=utf-8");
      return;
    }
    // `target` still includes the query string, so the page server sees it as part of the URL.
    std::string url = origin + request.target;
    HttpResponse page = app.options().page_server ? app.options().page_server(url, origin)
                                                  : HttpResponse{404, {}, "no page"};
    std::string type = "text/html";
    for (const auto& [name, value] : page.headers) {
      // The content type is taken out of the header list because send_body() sets it; copying it
      // as well would send it twice.
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
        type = value;
      } else {
        response.set_header(name, value);
      }
    }
    if (type.starts_with("text/html") && page.status == 200) page.body = with_bridge_script(std::move(page.body));
    response.status = page.status;
    send_body(response, std::move(page.body), type);
    // Later requests from the loaded page, such as its script and event stream, can then
    // authenticate by cookie without the token in their URL.
    if (!request.get_param_value("token").empty()) {
      response.set_header("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", kCookie, token));
    }
  }

  void serve_ipc(const httplib::Request& request, httplib::Response& response) {
    Call call;
    // The `false` keeps a '+' in the command name as a plus instead of turning it into a space.
    call.name = httplib::detail::decode_url(request.matches[1].str(), false);
    call.body = request.body;
    call.body_is_bytes = request.get_header_value("Content-Type") == "application/octet-stream";
    call.window = "main";
    // Shared with the reply, which may still be called after this handler has given up with a 503.
    auto done = std::make_shared<std::promise<Answer>>();
    auto answer = done->get_future();
    call.reply = std::make_shared<Reply>([done](Answer a) { done->set_value(std::move(a)); });
    // The handler runs on a server thread, so the command itself is posted to the main loop. The
    // `true` stands where a window passes local_page(): calls over the bridge count as coming from
    // the application's own page.
    app.post([this, call = std::move(call)]() mutable { app.dispatch(std::move(call), true); });
    // A call the main loop never gets to (the application is ending) must not hold up the stop.
    while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
      if (stopping) return send_text(response, 503, "the application is stopping");
    }
    Answer a = answer.get();
    switch (a.kind) {
      case Answer::Kind::kJson:
        send_body(response, std::move(a.data), "application/json");
        break;
      case Answer::Kind::kBytes:
        send_body(response, std::move(a.data), "application/octet-stream");
        break;
      case Answer::Kind::kReject:
        send_text(response, 400, a.data);
        break;
    }
  }

  void serve_events(httplib::Response& response) {
    auto stream = std::make_shared<Stream>();
    {
      // Registering before the response starts means that events broadcast in the meantime are
      // queued, not lost.
      std::lock_guard lock(streams_mutex);
      streams.insert(stream);
    }
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, stream, opened = false](std::size_t, httplib::DataSink& sink) mutable {
          if (!opened) {
            opened = true;
            // A line starting with a colon is a comment in server-sent events: the browser
            // receives bytes at once, but the page sees no event.
            const std::string hello = ": open\n\n";
            return sink.write(hello.data(), hello.size());
          }
          std::unique_lock lock(stream->mutex);
          // Wakes for an event, for closing or after 15 seconds. In the last case a keep-alive
          // comment goes out, and a failed write then reveals a client that has gone.
          stream->ready.wait_for(lock, std::chrono::seconds(15),
                                 [&] { return !stream->queue.empty() || stream->closed; });
          // `stopping` also catches a stream that was registered after stop() had gone through the
          // set.
          if (stream->closed || stopping) return false;
          std::string out;
          if (stream->queue.empty()) out = ": keep-alive\n\n";
          // Everything queued goes out in one write: events A and B become "data: A", a blank
          // line, "data: B" and a blank line.
          while (!stream->queue.empty()) {
            out += "data: " + stream->queue.front() + "\n\n";
            stream->queue.pop_front();
          }
          // Released before the write, so a slow client cannot hold up broadcast(), which needs
          // this mutex.
          lock.unlock();
          return sink.write(out.data(), out.size());
        },
        [this, stream](bool) {
          std::lock_guard lock(streams_mutex);
          streams.erase(stream);
        });
  }

  void broadcast(std::string_view event, std::string_view payload_json) {
    // The name is quoted and escaped here, but the payload is inserted as it stands and must
    // already be JSON. Event "a" with payload 1 gives {"event":"a","payload":1}.
    const std::string line = fmt::format("{{\"event\":{},\"payload\":{}}}",
                                         nlohmann::json(std::string(event)).dump(), payload_json);
    std::lock_guard lock(streams_mutex);
    for (const auto& stream : streams) {
      std::lock_guard stream_lock(stream->mutex);
      stream->queue.push_back(line);
      stream->ready.notify_all();
    }
  }

  void stop() {
    // Set before anything is woken, so that a command waiting in serve_ipc() gives up at its next
    // 100 ms check and a woken stream ends instead of waiting again.
    stopping = true;
    {
      std::lock_guard lock(streams_mutex);
      for (const auto& stream : streams) {
        std::lock_guard stream_lock(stream->mutex);
        stream->closed = true;
        stream->ready.notify_all();
      }
    }
    server.stop();
    // The joinable check lets stop() run on a bridge whose thread has already been joined.
    if (thread.joinable()) thread.join();
  }
};

std::expected<std::unique_ptr<TestBridge>, std::string> TestBridge::start(
    Application& app, std::string_view address, const std::string& port_file,
    std::chrono::milliseconds read_timeout) {
  constexpr std::string_view kLoopback = "127.0.0.1:";
  if (!address.starts_with(kLoopback)) {
    return std::unexpected(fmt::format("TESSORU_TEST_BRIDGE must be 127.0.0.1:PORT, not {}", address));
  }
  const std::string_view port_text = address.substr(kLoopback.size());
  int wanted = -1;
  // The whole text must be a number: "80x" stops early, an empty port fails to parse, and 65536
  // parses but is out of range. 0 passes and means any free port.
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), wanted);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || wanted < 0 || wanted > 65535) {
    return std::unexpected(fmt::format("TESSORU_TEST_BRIDGE has no valid port: {}", address));
  }
  // Must succeed before the token is drawn and before same_secret() uses the library.
  if (!tessoru_base::ensure_sodium()) return std::unexpected("no random source for the bridge token");

  auto impl = std::make_unique<Impl>(app, read_timeout);
  impl->token = tessoru_base::random_hex(16);

  // The handlers keep this raw pointer. It stays valid when ownership moves into the TestBridge,
  // since only the unique_ptr moves, not the Impl.
  Impl* self = impl.get();
  auto& server = impl->server;
  // Runs ahead of route matching, so a route added below is covered by the token check without
  // further work.
  server.set_pre_routing_handler([self](const httplib::Request& request, httplib::Response& response) {
    if (self->authorised(request)) return httplib::Server::HandlerResponse::Unhandled;
    send_text(response, 403, "forbidden");
    return httplib::Server::HandlerResponse::Handled;
  });
  server.Post(R"(/ipc/(.+))", [self](const httplib::Request& q, httplib::Response& r) { self->serve_ipc(q, r); });
  server.Get("/events", [self](const httplib::Request&, httplib::Response& r) { self->serve_events(r); });
  server.Post(R"(/__tessoru/emit/(.+))", [self](const httplib::Request& q, httplib::Response& r) {
    const std::string event = httplib::detail::decode_url(q.matches[1].str(), false);
    if (!self->app.emit(event, q.body)) return send_text(r, 400, "invalid event");
    r.status = 204;
  });
  // Matches any GET path, so it has to be registered after "/events": routes are tried in order.
  server.Get(R"(/.*)", [self](const httplib::Request& q, httplib::Response& r) { self->serve_page(q, r); });

  // Binding happens on the calling thread, so a port already in use is returned as an error from
  // start().
  const int port = wanted == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", wanted) ? wanted : -1);
  if (port <= 0) return std::unexpected(fmt::format("cannot listen on {}", address));
  impl->port = port;
  // Must be set before the thread starts, because authorised() compares against it on the first
  // request.
  impl->host = fmt::format("127.0.0.1:{}", port);
  impl->origin = "http://" + impl->host;
  impl->thread = std::thread([self] { self->server.listen_after_bind(); });
  // A stop before the server runs would be lost and leave the thread in accept().
  for (int i = 0; i < 5000 && !impl->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // Written only after the port is bound and the start has been waited for, so a program watching
  // for the file does not find it too early.
  if (!port_file.empty()) {
    if (!write_private(port_file, fmt::format("{} {}\n", port, impl->token))) {
      // The thread is running by now, and destroying a joinable std::thread would terminate the
      // process.
      impl->stop();
      return std::unexpected("cannot write " + port_file);
    }
  }
  // The constructor is private, which rules out std::make_unique here.
  return std::unique_ptr<TestBridge>(new TestBridge(std::move(impl)));
}

TestBridge::TestBridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Joins the server thread before the members its handlers use are destroyed.
TestBridge::~TestBridge() { impl_->stop(); }
int TestBridge::port() const { return impl_->port; }
const std::string& TestBridge::token() const { return impl_->token; }
void TestBridge::broadcast(std::string_view event, std::string_view payload_json) {
  impl_->broadcast(event, payload_json);
}

}  // namespace tessoru_shell
