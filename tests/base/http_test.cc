#include "base/http.h"

#include "base/curl_api.h"
#include "base/lazy_library.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace tessoru_base::http {
namespace {

// A loopback server on a free port, running on its own thread for the life of the fixture.
class HttpTest : public testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Thing", "abc");
      res.set_content("hello", "text/plain");
    });
    server_.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("status body", "text/plain");
    });
    server_.Post("/chat", [](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("Authorization") != "Bearer sk-test") {
        res.status = 401;
        return;
      }
      nlohmann::json echo = {{"content_type", req.get_header_value("Content-Type")},
                             {"body", nlohmann::json::parse(req.body)}};
      res.set_content(echo.dump(), "application/json");
    });
    // Answers only once the test opens the gate (or the fixture ends).
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(gate_mutex_);
      ++slow_waiting_;
      gate_changed_.notify_all();
      gate_changed_.wait(lock, [this] { return gate_open_ || stopping_; });
      res.set_content("late", "text/plain");
    });
    server_.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/hello");
    });
    // 100, 50 and 25 bytes with a Content-Length of 175.
    server_.Get("/pkg", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(175, "application/octet-stream",
                               [](size_t offset, size_t, httplib::DataSink& sink) {
                                 size_t n = offset == 0 ? 100 : offset == 100 ? 50 : 25;
                                 std::string chunk(n, static_cast<char>('a' + offset % 26));
                                 sink.write(chunk.data(), chunk.size());
                                 return true;
                               });
    });
    // Chunked transfer: no Content-Length.
    server_.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [](size_t offset, httplib::DataSink& sink) {
                                         if (offset >= 3000) {
                                           sink.done();
                                           return true;
                                         }
                                         std::string chunk(1000, 'x');
                                         sink.write(chunk.data(), chunk.size());
                                         return true;
                                       });
    });
    // Streams up to 1 GiB, counting what it sent, until the client goes away.
    server_.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [this](size_t offset, httplib::DataSink& sink) {
                                         if (offset >= (std::size_t{1} << 30) || stopping_) {
                                           sink.done();
                                           return true;
                                         }
                                         static const std::string chunk(64 * 1024, 'e');
                                         if (!sink.write(chunk.data(), chunk.size())) return false;
                                         endless_sent_ += chunk.size();
                                         return true;
                                       });
    });
    // Sends a little, then stalls until the fixture ends.
    server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1 << 20, "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) {
                                   std::string chunk(1000, 's');
                                   sink.write(chunk.data(), chunk.size());
                                   return true;
                                 }
                                 while (!stopping_) std::this_thread::sleep_for(20ms);
                                 return false;
                               });
    });
    // Idle kept-alive connections would hold up stop() for the default five seconds.
    server_.set_keep_alive_timeout(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }

  void TearDown() override {
    {
      std::lock_guard lock(gate_mutex_);
      stopping_ = true;
    }
    gate_changed_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  static Client client(Options options = {}) {
    auto c = Client::create(std::move(options));
    EXPECT_TRUE(c.has_value());
    return std::move(*c);
  }

  httplib::Server server_;
  std::atomic<bool> stopping_{false};
  std::mutex gate_mutex_;
  std::condition_variable gate_changed_;
  bool gate_open_ = false;
  int slow_waiting_ = 0;  // /slow requests that have arrived
  std::atomic<std::size_t> endless_sent_{0};
  std::thread thread_;
  int port_ = 0;
};

TEST_F(HttpTest, AnswersStatusHeadersAndBody) {
  auto c = client();
  auto r = c.get(url("/hello"));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(r->ok());
  EXPECT_EQ(r->body, "hello");
  EXPECT_EQ(r->header("x-thing"), "abc");  // names compare without case
  EXPECT_EQ(r->header("X-Missing"), std::nullopt);

  // Error statuses are answers, not errors, for plain requests; the client is reusable.
  for (long code : {201L, 401L, 404L, 500L, 503L}) {
    auto s = c.get(url("/status/" + std::to_string(code)));
    ASSERT_TRUE(s.has_value()) << s.error().message;
    EXPECT_EQ(s->status, code);
    EXPECT_EQ(s->ok(), code < 300);
    EXPECT_EQ(s->body, "status body");
  }

  auto red = c.get(url("/redirect"));
  ASSERT_TRUE(red.has_value());
  EXPECT_EQ(red->status, 200);
  EXPECT_EQ(red->body, "hello");
  EXPECT_EQ(red->effective_url, url("/hello"));
}

// libcurl is opened on the first request: when it cannot be, no client is made and the error
// names the library; the process goes on, and a request works once the library is there.
TEST_F(HttpTest, AMissingLibcurlIsAnErrorNamingIt) {
  tessoru_base::lazy::replace_soname_for_tests(tessoru_base::curl::kSoname,
                                               "libtessoru-missing.so.0");
  tessoru_base::curl::reload_for_tests();
  auto missing = tessoru_base::http::Client::create({});
  const bool judged = tessoru_base::http::is_plain_http_to_remote("http://example.com/");
  tessoru_base::lazy::replace_soname_for_tests(tessoru_base::curl::kSoname, "");
  tessoru_base::curl::reload_for_tests();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, tessoru_base::http::Error::Kind::invalid_request);
  EXPECT_TRUE(missing.error().message.starts_with("cannot load libcurl.so.4: "))
      << missing.error().message;
  EXPECT_FALSE(judged);

  auto c = client();
  auto r = c.get(url("/hello"));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->body, "hello");
}

TEST_F(HttpTest, ABodyPastItsLimitStopsTheTransfer) {
  auto c = client();
  auto req = Request::get(url("/endless"));
  req.max_body = std::size_t{1} << 20;
  auto res = c.send(req);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, Error::Kind::transfer);
  EXPECT_EQ(res.error().message, "the answer is longer than 1048576 bytes");
  // The client stopped reading at once: the server got nowhere near its gigabyte.
  EXPECT_LT(endless_sent_.load(), std::size_t{64} << 20);
  // A body within the limit is whole.
  auto small = Request::get(url("/chunked"));
  small.max_body = 3000;
  auto ok = c.send(small);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->body.size(), 3000u);
}

TEST(HttpStatusText, CodeAndReasonPhrase) {
  EXPECT_EQ(status_text(401), "401 Unauthorized");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(599), "599");
}

TEST_F(HttpTest, PostsJsonWithBearerAuthentication) {
  auto c = client();
  nlohmann::json body = {{"messages", {{{"content", "こんにちは"}, {"role", "user"}}}},
                         {"stream", false}};
  auto r = c.send(Request::post_json(url("/chat"), body).bearer("sk-test"));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  ASSERT_EQ(r->status, 200);
  auto echo = nlohmann::json::parse(r->body);
  EXPECT_EQ(echo["content_type"], "application/json");
  EXPECT_EQ(echo["body"], body);

  auto wrong = c.send(Request::post_json(url("/chat"), std::string("{}")).bearer("sk-other"));
  ASSERT_TRUE(wrong.has_value());
  EXPECT_EQ(wrong->status, 401);
}

TEST_F(HttpTest, TimeOutsAndRefusedConnectionsAreErrors) {
  Options quick;
  quick.timeout = 300ms;
  auto c = client(quick);
  // The server holds its answer until the gate opens: only the client's time-out can end this.
  auto r = c.get(url("/slow"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Error::Kind::timeout);
  EXPECT_FALSE(r.error().message.empty());

  // A per-request time-out overrides the client's: the answer comes once the second request has
  // reached the server, however long that takes.
  std::thread opener([this] {
    std::unique_lock lock(gate_mutex_);
    gate_changed_.wait(lock, [this] { return slow_waiting_ >= 2 || stopping_; });
    gate_open_ = true;
    gate_changed_.notify_all();
  });
  auto patient = c.send([&] {
    auto q = Request::get(url("/slow"));
    q.timeout = 60s;
    return q;
  }());
  opener.join();
  ASSERT_TRUE(patient.has_value()) << patient.error().message;
  EXPECT_EQ(patient->body, "late");

  // Low speed: a second below the limit ends the transfer.
  Options slow;
  slow.low_speed_bytes = 100000;
  slow.low_speed_time = 1s;
  auto lazy = client(slow);
  auto stalled = lazy.download(Request::get(url("/stall")), [](std::string_view) { return true; });
  ASSERT_FALSE(stalled.has_value());
  EXPECT_EQ(stalled.error().kind, Error::Kind::timeout);

  // Nothing listens on the port any more once the server is gone.
  std::string dead = url("/hello");
  TearDown();
  auto refused = c.get(dead);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, Error::Kind::connect);

  auto bad = c.get("ftp://127.0.0.1/file");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, Error::Kind::invalid_request);
}

TEST_F(HttpTest, DownloadStreamsChunksWithProgress) {
  auto c = client();
  std::string got;
  std::vector<Progress> reports;
  auto r = c.download(
      Request::get(url("/pkg")),
      [&](std::string_view chunk) {
        got += chunk;
        return true;
      },
      [&](const Progress& p) {
        reports.push_back(p);
        return true;
      });
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->content_length, 175u);
  EXPECT_EQ(r->received, 175u);
  EXPECT_EQ(got, std::string(100, 'a') + std::string(50, 'w') + std::string(25, 'u'));
  ASSERT_FALSE(reports.empty());
  std::uint64_t last = 0;
  for (const auto& p : reports) {
    EXPECT_GT(p.received, last);
    EXPECT_EQ(p.total, 175u);
    last = p.received;
  }
  EXPECT_EQ(reports.back().received, 175u);

  reports.clear();
  auto chunked = c.download(
      Request::get(url("/chunked")), [](std::string_view) { return true; },
      [&](const Progress& p) {
        reports.push_back(p);
        return true;
      });
  ASSERT_TRUE(chunked.has_value()) << chunked.error().message;
  EXPECT_EQ(chunked->received, 3000u);
  EXPECT_EQ(chunked->content_length, std::nullopt);
  ASSERT_FALSE(reports.empty());
  for (const auto& p : reports) EXPECT_EQ(p.total, std::nullopt);
}

TEST_F(HttpTest, DownloadErrorsAndCancellation) {
  auto c = client();
  bool sink_called = false;
  auto sink = [&](std::string_view) {
    sink_called = true;
    return true;
  };

  auto missing = c.download(Request::get(url("/status/404")), sink);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, Error::Kind::status);
  EXPECT_EQ(missing.error().status, 404);
  EXPECT_EQ(missing.error().message, "HTTP 404 Not Found");
  EXPECT_FALSE(sink_called);

  auto refused = c.download(Request::get(url("/pkg")), [](std::string_view) { return false; });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, Error::Kind::sink);

  auto stopped = c.download(Request::get(url("/pkg")), sink, [](const Progress&) { return false; });
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().kind, Error::Kind::cancelled);

  EXPECT_THROW(c.download(Request::get(url("/pkg")),
                          [](std::string_view) -> bool { throw std::runtime_error("disk full"); }),
               std::runtime_error);
  // The client is still usable afterwards.
  EXPECT_TRUE(c.download(Request::get(url("/pkg")), sink).has_value());

  // The cancel flag stops a transfer that has stalled between chunks.
  std::atomic<bool> cancel{false};
  auto q = Request::get(url("/stall"));
  q.cancel = &cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    cancel = true;
  });
  // The stall lasts until the fixture ends, so only the flag can end the transfer.
  auto flagged = c.download(q, [](std::string_view) { return true; });
  canceller.join();
  ASSERT_FALSE(flagged.has_value());
  EXPECT_EQ(flagged.error().kind, Error::Kind::cancelled);
}

// TLS peers are verified: a self-signed server is refused until its certificate is trusted.
// A peer that accepts the connection and never says a word: without a limit a request to it
// would wait for ever. The default limits are finite; a short one shows it ends the request.
TEST(HttpSilentPeer, TheLowSpeedLimitEndsARequestThatGetsNoAnswer) {
  EXPECT_GT(Options{}.connect_timeout.count(), 0);
  EXPECT_GT(Options{}.low_speed_time.count(), 0);
  EXPECT_GE(Options{}.low_speed_bytes, 1u);

  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  // The kernel completes the handshake from the backlog; nothing is ever read or written.
  Options options;
  options.low_speed_time = 1s;
  auto c = Client::create(options);
  ASSERT_TRUE(c.has_value());
  auto r = c->get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/manifest.json");
  ::close(listener);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Error::Kind::timeout) << r.error().message;
}

TEST(HttpTls, SelfSignedPeerIsRefusedUnlessTrusted) {
  const fs::path dir = fs::path(testing::TempDir()) / ("tls-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a certificate here";

  // A free loopback port for the server.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  close(s);

  const std::string accept = "127.0.0.1:" + std::to_string(port);
  const char* argv[] = {"openssl", "s_server",   "-quiet", "-www",      "-accept", accept.c_str(),
                        "-cert",   cert.c_str(), "-key",   key.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, "openssl", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  struct Reap {
    pid_t pid;
    ~Reap() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } reap{pid};

  const std::string target = "https://127.0.0.1:" + std::to_string(port) + "/";
  Options trust;
  trust.timeout = 30s;
  trust.ca_file = cert;
  auto trusting = Client::create(trust);
  ASSERT_TRUE(trusting.has_value());
  std::expected<Response, Error> ok = std::unexpected(Error{});
  for (int i = 0; i < 1200; ++i) {  // until the server listens (a busy machine starts it slowly)
    ok = trusting->get(target);
    if (ok || ok.error().kind != Error::Kind::connect ||
        ok.error().message.find("Couldn't connect") == std::string::npos)
      break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  EXPECT_EQ(ok->status, 200);

  Options plain;
  plain.timeout = 5s;
  auto strict = Client::create(plain);
  auto refused = strict->get(target);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, Error::Kind::connect) << refused.error().message;
}

}  // namespace
}  // namespace tessoru_base::http
