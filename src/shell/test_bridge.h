#pragma once
// The loopback test bridge: the application's page and its command and event bridge over HTTP on
// 127.0.0.1, so a headless browser can drive the real page against the real back end.
//
// Off unless asked for. Every request must carry the per-run token (header X-Tessoru-Token, query
// parameter "token", or the cookie the page receives when it is loaded with the token) and a Host
// naming this bridge exactly; anything else is answered 403.
//   GET  /                       the page (any other page path too), with the bridge script added
//   GET  /__tessoru/bridge.js    the bridge script (window.__TESSORU__ over fetch and EventSource)
//   POST /ipc/<cmd>              one command; 200 with JSON or bytes, 400 with the rejection text
//   GET  /events                 server-sent events: data lines {"event":…,"payload":…}
//   POST /__tessoru/emit/<event> test only: emits the event (body: the JSON payload) to every page

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tessoru_shell {

class Application;

class TestBridge {
 public:
  // `address` must be "127.0.0.1:PORT" (PORT 0 picks a free port). Writes "PORT TOKEN" to
  // `port_file` (mode 0600: the token is a secret) when it is not empty. A connection has
  // `read_timeout` to deliver its request; the request head is bounded (shell/bounded_stream.h).
  static std::expected<std::unique_ptr<TestBridge>, std::string> start(
      Application& app, std::string_view address, const std::string& port_file,
      std::chrono::milliseconds read_timeout);
  ~TestBridge();
  TestBridge(const TestBridge&) = delete;
  TestBridge& operator=(const TestBridge&) = delete;

  int port() const;
  const std::string& token() const;

  // Queues an event for every connected event stream. Any thread.
  void broadcast(std::string_view event, std::string_view payload_json);

  struct Impl;

 private:
  explicit TestBridge(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessoru_shell
