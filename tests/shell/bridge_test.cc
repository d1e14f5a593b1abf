// The loopback test bridge of a headless application: token and Host checks, loopback only, the
// page with its policy, commands, and events as server-sent events.

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>

#include <fmt/format.h>

#include "app/state/page_asset_table.h"
#include "app/window/page_assets.h"
#include "shell/application.h"
#include "shell/dialogs.h"
#include "shell/test_bridge.h"
#include "shell_test_util.h"

namespace {

using tessoru_base::ipc::Call;

// Gives each test its own headless application, created on the test's thread. That thread must
// keep the main loop turning for a command to be answered, which is why such requests go through
// exchange().
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart. Removing the file first
    // means a port or token found in it was written by this application.
    port_file_ = ::testing::TempDir() + "bridge-port-" + std::to_string(getpid()) + ".txt";
    std::remove(port_file_.c_str());
    tessoru_shell::AppOptions options;
    options.headless = true;
    // Port 0 lets the system pick a free port; the real one is read back below.
    options.test_bridge = "127.0.0.1:0";
    options.test_bridge_file = port_file_;
    // Kept short so that the slow-client test sees its connections dropped well within the 30
    // seconds that dropped() waits.
    options.test_bridge_read_timeout = std::chrono::seconds(1);
    // shell|window.close is deliberately absent from this list:
    // CommandsAnswerJsonBytesOrTheRejection expects that call to be refused.
    options.capability = {{"main"}, {"shell|event.listen"}, true};
    options.page_server = [](std::string_view url, std::string_view origin) {
      return tessoru::serve_page_request(url, origin);
    };
    // Each call must be answered once, so the known names return before the rejection at the end.
    // The void casts let a reply and the return share one statement.
    options.commands = [](Call call) {
      if (call.name == "echo") return void(call.reply->resolve_json(call.body));
      if (call.name == "bytes") return void(call.reply->resolve_bytes("\x01\x02"));
      call.reply->reject("Command " + call.name + " not found");
    };
    auto app = tessoru_shell::Application::create(std::move(options));
    ASSERT_TRUE(app) << app.error();
    app_ = std::move(*app);
    ASSERT_NE(app_->test_bridge(), nullptr);
    port_ = app_->test_bridge()->port();
    token_ = app_->test_bridge()->token();
  }

  // Runs an HTTP exchange on another thread while the main loop serves the calls.
  template <class F>
  auto exchange(F f) {
    auto result = std::async(std::launch::async, f);
    // The zero wait only polls, so the loop keeps turning. Calling get() straight away would block
    // this thread, and a command waiting for the main loop would never be answered.
    tessoru_test::run_until([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return result.get();
  }

  // A fresh client for each use, so no connection or setting carries over between requests. The
  // timeouts are in seconds.
  httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(5);
    c.set_read_timeout(10);
    return c;
  }

  httplib::Headers auth() const { return {{"X-Tessoru-Token", token_}}; }

  std::string port_file_;
  std::unique_ptr<tessoru_shell::Application> app_;
  int port_ = 0;
  std::string token_;
};

TEST_F(BridgeTest, WritesPortAndTokenToItsFile) {
  struct stat st {};
  ASSERT_EQ(stat(port_file_.c_str(), &st), 0);
  // The mask drops the file type bits; 0600 keeps the token readable by the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(port_file_);
  int port = 0;
  std::string token;
  in >> port >> token;
  EXPECT_EQ(port, port_);
  // regex_match has to cover the whole string, so a longer token or one with uppercase digits
  // fails too.
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{32}"))) << token;
}

// These requests run directly on the test's thread, not through exchange(), so each 403 has to
// arrive without the main loop turning.
TEST_F(BridgeTest, RefusesCallsWithoutTheTokenOrWithAForeignHost) {
  auto c = client();
  struct Case {
    const char* what;
    httplib::Headers headers;
    std::string path;
  };
  // The wrong token has the right length and the prefix has the right characters, so neither check
  // alone is enough. The Host cases carry the valid token, which leaves the Host as the only
  // ground for refusal.
  const Case cases[] = {
      {"no token", {}, "/"},
      {"wrong token", {{"X-Tessoru-Token", std::string(32, '0')}}, "/"},
      {"token prefix", {{"X-Tessoru-Token", token_.substr(0, 16)}}, "/"},
      {"foreign host", {{"X-Tessoru-Token", token_}, {"Host", "evil.example:" + std::to_string(port_)}}, "/"},
      {"localhost host", {{"X-Tessoru-Token", token_}, {"Host", "localhost:" + std::to_string(port_)}}, "/"},
      {"no token on events", {}, "/events"},
  };
  for (const auto& k : cases) {
    auto r = c.Get(k.path, k.headers);
    ASSERT_TRUE(r) << k.what;
    EXPECT_EQ(r->status, 403) << k.what;
  }
  auto post = c.Post("/ipc/echo", "{}", "application/json");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 403);
  auto emit = c.Post("/__tessoru/emit/x", "null", "application/json");
  ASSERT_TRUE(emit);
  EXPECT_EQ(emit->status, 403);
}

TEST_F(BridgeTest, ListensOnTheLoopbackAddressOnly) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in other{};
  other.sin_family = AF_INET;
  other.sin_port = htons(static_cast<uint16_t>(port_));
  inet_pton(AF_INET, "127.0.0.2", &other.sin_addr);
  EXPECT_NE(connect(s, reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
  close(s);
}

// A raw connection to the bridge that has sent `bytes`.
int raw_connection(int port, const std::string& bytes) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  std::size_t at = 0;
  while (at < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE that would end the test process, and the socket is still
    // returned so the caller can observe the drop.
    const auto n = send(s, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  return s;
}

// Whether the bridge ends the connection (no answer comes, the socket reads its end).
bool dropped(int s) {
  timeval wait{30, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char buf[256];
  for (;;) {
    const auto n = recv(s, buf, sizeof buf, 0);
    // A peer that closes with unread input resets the connection, so ECONNRESET counts as an end
    // just like a zero read.
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    if (n < 0) return false;  // still open when the wait ran out
  }
}

TEST_F(BridgeTest, ARequestLineThatNeverEndsIsCutOff) {
  const int s = raw_connection(port_, "GET /" + std::string(256 * 1024, 'a'));
  ASSERT_GE(s, 0);
  EXPECT_TRUE(dropped(s));
  close(s);
}

TEST_F(BridgeTest, SlowClientsAreDroppedAndStarveNoOne) {
  // More trickling clients than the server has threads, each one byte short of a header line.
  const std::string head = fmt::format("POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Slow: ", port_);
  std::vector<int> slow;
  for (int i = 0; i < 16; ++i) slow.push_back(raw_connection(port_, head));
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop) {
      // One byte every 50 ms is about 20 within the one-second read timeout, so a limit on each
      // single read would never fire; only a limit on the connection's whole time ends these
      // clients.
      for (int s : slow) send(s, "a", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  auto echo = exchange([&] { return client().Post("/ipc/echo", auth(), R"({"b":2})", "application/json"); });
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->body, R"({"b":2})");
  // The trickle is still running here, so the drops happen although bytes keep coming.
  for (int s : slow) EXPECT_TRUE(dropped(s));
  stop = true;
  // The thread has to end before the sockets are closed, or it could send to a descriptor number
  // already reused.
  trickle.join();
  for (int s : slow) close(s);
}

TEST_F(BridgeTest, IsOffWithoutItsVariableAndRefusesOtherAddresses) {
  // Clears whatever the surrounding environment set, so from_environment() sees both variables as
  // missing.
  unsetenv("TESSORU_TEST_BRIDGE");
  unsetenv("TESSORU_HEADLESS");
  tessoru_shell::AppOptions options;
  options.from_environment();
  EXPECT_TRUE(options.test_bridge.empty());
  EXPECT_FALSE(options.headless);
  // In order: all interfaces, a name instead of the address, no port, a port that is not a number,
  // and one above 65535.
  for (const char* address : {"0.0.0.0:0", "localhost:0", "127.0.0.1", "127.0.0.1:x", "127.0.0.1:70000"}) {
    tessoru_shell::AppOptions bad;
    bad.headless = true;
    bad.test_bridge = address;
    EXPECT_FALSE(tessoru_shell::Application::create(std::move(bad))) << address;
  }
}

TEST_F(BridgeTest, ServesThePageWithItsPolicyAndTheBridgeScript) {
  // A plain page load cannot add the token header, so the first request carries the token in its
  // query.
  auto r = exchange([&] { return client().Get("/?token=" + token_); });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  const std::string csp = r->get_header_value("Content-Security-Policy");
  // Only the start of the hash is compared, since the rest depends on the script's content.
  EXPECT_NE(csp.find("script-src 'self' 'sha256-"), std::string::npos) << csp;
  EXPECT_NE(r->body.find("<script src=\"/__tessoru/bridge.js\"></script>"), std::string::npos);
  // The page's later requests carry the cookie instead of the token.
  const std::string cookie = r->get_header_value("Set-Cookie");
  ASSERT_NE(cookie.find("tessoru_token=" + token_), std::string::npos) << cookie;
  auto script = exchange([&] { return client().Get("/__tessoru/bridge.js", {{"Cookie", "tessoru_token=" + token_}}); });
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_NE(script->body.find("__TESSORU__"), std::string::npos);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
}

// Compressing on the loopback only costs time: a large script took seconds at Brotli's top
// quality, per request.
TEST_F(BridgeTest, AnswersGoOutUncompressedWhateverTheClientAccepts) {
  const auto asset = tessoru::find_page_asset("/main.js");
  ASSERT_TRUE(asset);
  // 200003 bytes of valid JSON, nearly all blanks: large and very compressible, so a server that
  // compresses at all would be expected to do it here.
  const std::string big = "[" + std::string(200000, ' ') + "1]";
  for (const std::string path : {"/main.js", "/ipc/echo"}) {
    auto r = exchange([&] {
      auto c = client();
      // Keeps the body as it came over the wire; otherwise the client would unpack it and the
      // comparison below would hide a compressed answer.
      c.set_decompress(false);
      const httplib::Headers h = {{"Accept-Encoding", "br, gzip, deflate"},
                                  {"X-Tessoru-Token", token_}};
      return path == "/main.js" ? c.Get(path, h) : c.Post(path, h, big, "application/json");
    });
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_EQ(r->get_header_value("Content-Encoding"), "") << path;
    EXPECT_EQ(r->body, path == "/main.js" ? *asset : big) << path;
  }
}

TEST_F(BridgeTest, CommandsAnswerJsonBytesOrTheRejection) {
  auto echo = exchange([&] { return client().Post("/ipc/echo", auth(), R"({"a":1})", "application/json"); });
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->status, 200);
  EXPECT_EQ(echo->body, R"({"a":1})");
  auto bytes = exchange([&] { return client().Post("/ipc/bytes", auth(), "{}", "application/json"); });
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(bytes->body, "\x01\x02");
  auto missing = exchange([&] { return client().Post("/ipc/nope", auth(), "{}", "application/json"); });
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 400);
  EXPECT_EQ(missing->body, "Command nope not found");
  // %7C decodes to the bar in shell|window.close. The "not allowed" text shows that the capability
  // refused it, because the command handler would have answered "not found".
  auto refused = exchange([&] { return client().Post("/ipc/shell%7Cwindow.close", auth(), "{}", "application/json"); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->body, "shell|window.close not allowed");
}

TEST_F(BridgeTest, EventsArriveAsServerSentEvents) {
  std::promise<std::string> received;
  auto got = received.get_future();
  std::atomic<bool> open = false;
  std::thread reader([&] {
    std::string buffer;
    bool done = false;
    // The stream has no end of its own: returning false from this receiver is what makes the
    // client give up the request.
    client().Get("/events", auth(), [&](const char* data, size_t n) {
      buffer.append(data, n);
      if (buffer.starts_with(": open\n\n")) open = true;
      // Data arrives in arbitrary pieces, so a whole event needs both its data line after a blank
      // line and the closing blank line. The done flag matters because setting a promise twice
      // throws.
      if (!done && buffer.find("\n\ndata: ") != std::string::npos && buffer.ends_with("\n\n")) {
        done = true;
        received.set_value(buffer);
        return false;
      }
      return true;
    });
    // If the stream fails early, what was read is still handed over, so the wait on the future
    // ends and the checks can show it.
    if (!done) received.set_value(buffer);
  });
  // The stream is subscribed once its first comment arrived; then the test-only endpoint emits.
  EXPECT_TRUE(tessoru_test::run_until([&] { return open.load(); })) << "the stream never opened";
  auto emitted = exchange([&] { return client().Post("/__tessoru/emit/assets-ready", auth(), "null", "application/json"); });
  ASSERT_TRUE(emitted);
  EXPECT_EQ(emitted->status, 204);
  // Only acceptance is checked here: the reader may already have stopped after the first event.
  EXPECT_TRUE(app_->emit("selection", "\"日本語\""));
  tessoru_test::run_until([&] { return got.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  const std::string stream = got.get();
  reader.join();
  EXPECT_NE(stream.find("data: {\"event\":\"assets-ready\",\"payload\":null}\n\n"), std::string::npos) << stream;
  // %20 decodes to a space, which an event name may not contain.
  auto invalid = exchange([&] { return client().Post("/__tessoru/emit/bad%20name", auth(), "null", "application/json"); });
  ASSERT_TRUE(invalid);
  EXPECT_EQ(invalid->status, 400);
}

TEST_F(BridgeTest, DialogsAnswerTheTestHookInPlaceOfTheUser) {
  tessoru_shell::DialogOptions options;
  options.multiple = true;
  // Without a display and without the hook every dialog counts as cancelled.
  unsetenv("TESSORU_TEST_DIALOG");
  EXPECT_FALSE(exchange([&] { return tessoru_shell::open_dialog(*app_, options); }));
  // The variable changes only between exchanges, when no dialog call is running on the other
  // thread.
  setenv("TESSORU_TEST_DIALOG", "cancel", 1);
  EXPECT_FALSE(exchange([&] { return tessoru_shell::save_dialog(*app_, options); }));
  // A newline separates the paths, so the space in the second one stays part of its name. The save
  // dialog below takes just the first.
  setenv("TESSORU_TEST_DIALOG", "/tmp/a.json\n/tmp/b c.json", 1);
  auto chosen = exchange([&] { return tessoru_shell::open_dialog(*app_, options); });
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, (std::vector<std::filesystem::path>{"/tmp/a.json", "/tmp/b c.json"}));
  EXPECT_EQ(exchange([&] { return tessoru_shell::save_dialog(*app_, options); }), std::filesystem::path("/tmp/a.json"));
  unsetenv("TESSORU_TEST_DIALOG");
}

}  // namespace
