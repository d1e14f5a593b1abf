// The media server over raw sockets.

#include "media/media_server.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

namespace media = tessoru::media;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A client connection with a generous time-out of its own, so that a fault fails rather than
// hangs.
media::Fd connect_to(std::uint16_t port) {
  auto fd = media::connect_loopback(port);
  EXPECT_TRUE(fd) << "connect";
  if (!fd) return media::Fd{};
  media::set_timeouts(*fd, 30s, 30s);
  return std::move(*fd);
}

std::string read_all(const media::Fd& fd) {
  std::string out;
  char buf[65536];
  while (true) {
    const auto n = media::receive_some(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Sends the request, ends the client's side and reads the answer to its end.
std::string round_trip(std::uint16_t port, std::string_view request) {
  media::Fd fd = connect_to(port);
  if (!media::send_all(fd, request)) return "send failed";
  ::shutdown(fd.get(), SHUT_WR);
  return read_all(fd);
}

struct Answer {
  std::string head;
  std::string body;
};

Answer split(const std::string& raw) {
  const auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return {raw, ""};
  return {raw.substr(0, end + 4), raw.substr(end + 4)};
}

bool has_thread_named(std::string_view wanted) {
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == wanted) return true;
  }
  return false;
}

// A new thread names itself once it runs; wait for that rather than for a time.
bool thread_appears(std::string_view name) {
  for (int i = 0; i < 1000; ++i) {
    if (has_thread_named(name)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class MediaServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tessoru-media-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = dir_ / "Clip.WebM";
    std::ofstream(file_, std::ios::binary) << "0123456789";
  }
  void TearDown() override { fs::remove_all(dir_); }

  media::MediaServer start(media::ServerOptions options = {}) {
    auto server = media::MediaServer::start(file_, std::move(options));
    EXPECT_TRUE(server) << server.error();
    return std::move(*server);
  }

  std::string get(const media::MediaServer& s, std::string_view headers = "",
                  std::string_view method = "GET", std::string_view suffix = "") {
    return round_trip(s.port(), std::string(method) + " /" + s.token() + std::string(suffix) +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(headers) +
                                    "\r\n");
  }

  fs::path dir_;
  fs::path file_;
};

}  // namespace

TEST_F(MediaServerTest, ServesTheWholeFileUnderItsToken) {
  const auto server = start();
  EXPECT_TRUE(
      std::regex_match(server.url(), std::regex(R"(http://127\.0\.0\.1:[0-9]+/[0-9a-f]{32})")))
      << server.url();
  EXPECT_EQ(server.path(), fs::canonical(file_));
  EXPECT_EQ(get(server),
            "HTTP/1.1 200 OK\r\nContent-Type: video/webm\r\nAccept-Ranges: bytes\r\n"
            "Content-Length: 10\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
            "0123456789");
  EXPECT_EQ(split(get(server, "", "GET", "?t=5")).body, "0123456789");
  EXPECT_NE(start().token(), server.token());
}

TEST_F(MediaServerTest, RangesAndHead) {
  const auto server = start();
  const Answer part = split(get(server, "RANGE: bytes=2-3\r\n"));
  EXPECT_EQ(part.head,
            "HTTP/1.1 206 Partial Content\r\nContent-Type: video/webm\r\nAccept-Ranges: bytes\r\n"
            "Content-Length: 2\r\nContent-Range: bytes 2-3/10\r\nCache-Control: no-store\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_EQ(part.body, "23");
  // A later Range line replaces an earlier one.
  EXPECT_EQ(split(get(server, "Range: bytes=0-0\r\nrange :  bytes=-4 \r\n")).body, "6789");
  EXPECT_EQ(get(server, "Range: bytes=10-\r\n"),
            "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */10\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(split(get(server, "Range: bytes=0-1,4-5\r\n")).body, "0123456789");

  const std::string head = get(server, "Range: bytes=-4\r\n", "HEAD");
  EXPECT_EQ(head, split(get(server, "Range: bytes=-4\r\n")).head);
}

TEST_F(MediaServerTest, WrongRequests) {
  const auto server = start();
  const std::string not_found =
      "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 9\r\n"
      "Connection: close\r\n\r\n";
  EXPECT_EQ(get(server, "", "GET", "/"), not_found + "Not Found");
  EXPECT_EQ(round_trip(server.port(), "GET /" + std::string(32, 'a') + " HTTP/1.1\r\n\r\n"),
            not_found + "Not Found");
  EXPECT_EQ(round_trip(server.port(), "GET\r\n\r\n"), not_found + "Not Found");
  // A HEAD answer keeps its length but sends no body.
  EXPECT_EQ(get(server, "", "HEAD", "x"), not_found);
  EXPECT_THAT(get(server, "", "POST"),
              ::testing::StartsWith("HTTP/1.1 405 Method Not Allowed\r\n"));
  EXPECT_THAT(get(server, "", "POST"), ::testing::EndsWith("\r\n\r\nMethod Not Allowed"));
  EXPECT_THAT(get(server, "", "get"), ::testing::StartsWith("HTTP/1.1 405 "));
}

TEST_F(MediaServerTest, HeadLimits) {
  const auto server = start();
  const std::string target = "GET /" + server.token() + " HTTP/1.1\r\n";
  std::string sixty_four;
  for (int i = 1; i < 64; ++i) sixty_four += "X-Filler: " + std::to_string(i) + "\r\n";
  // On the 64th header line the Range is seen, on the 65th it is not.
  EXPECT_EQ(split(round_trip(server.port(), target + sixty_four + "Range: bytes=0-0\r\n\r\n")).body,
            "0");
  EXPECT_EQ(split(round_trip(server.port(),
                             target + sixty_four + "X-Filler: 64\r\nRange: bytes=0-0\r\n\r\n"))
                .body,
            "0123456789");
  // A header line over 8,192 bytes is cut, and its rest read as a line of its own.
  EXPECT_EQ(
      split(round_trip(server.port(), target + std::string(8192, 'x') + "Range: bytes=1-1\r\n\r\n"))
          .body,
      "1");
  // A request line over 8,192 bytes is answered 414; one that is not UTF-8 gets no answer.
  const std::string too_long =
      round_trip(server.port(), "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n");
  EXPECT_THAT(too_long, ::testing::StartsWith("HTTP/1.1 414 URI Too Long\r\n"));
  EXPECT_THAT(too_long, ::testing::EndsWith("\r\n\r\nURI Too Long"));
  EXPECT_EQ(round_trip(server.port(), "GET /\xFF HTTP/1.1\r\n\r\n"), "");
  EXPECT_EQ(round_trip(server.port(), ""), "");
  // Line breaks before the request line are skipped.
  EXPECT_EQ(split(round_trip(server.port(), "\r\n" + target + "\r\n")).body, "0123456789");
  EXPECT_EQ(
      split(round_trip(server.port(), "\r\n\n\r\n" + target + "Range: bytes=2-2\r\n\r\n")).body,
      "2");
}

TEST_F(MediaServerTest, HeadMustArriveWithinTheDeadline) {
  const auto server = start({.head_deadline = 300ms});
  media::Fd silent = connect_to(server.port());
  EXPECT_EQ(read_all(silent), "");  // the server closed it, without an answer

  // A client that sends a byte every few milliseconds is closed as well, long before its head
  // could end: the deadline is for the whole head, not for each receive.
  media::Fd trickle = connect_to(server.port());
  std::atomic<bool> sent_all{false};
  std::thread sender([&] {
    const std::string head =
        "GET /" + server.token() + " HTTP/1.1\r\n" + std::string(2000, 'x') + "\r\n\r\n";
    for (char c : head) {
      if (!media::send_all(trickle, std::string_view(&c, 1))) return;
      std::this_thread::sleep_for(5ms);
    }
    sent_all = true;
  });
  EXPECT_EQ(read_all(trickle), "");
  EXPECT_FALSE(sent_all.load());
  ::shutdown(trickle.get(), SHUT_RDWR);
  sender.join();
  EXPECT_EQ(split(get(server)).body, "0123456789");
}

TEST_F(MediaServerTest, SlowClientsNeverStarveThePage) {
  const auto server = start();
  const std::string request = "GET /" + server.token() + " HTTP/1.1\r\nRange: bytes=3-5\r\n\r\n";
  std::vector<media::Fd> slow;
  for (int i = 0; i < 200; ++i) {
    slow.push_back(connect_to(server.port()));
    media::send_all(slow.back(), "G");
  }
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(split(round_trip(server.port(), request)).body, "345") << i;
    for (auto& s : slow) media::send_all(s, "E");  // a byte now and then keeps them going
  }
}

TEST_F(MediaServerTest, AFullWaitingListGivesUpItsOldestHead) {
  const auto server = start({.head_deadline = 60s, .max_pending = 4});
  std::vector<media::Fd> slow;
  for (int i = 0; i < 10; ++i) {
    slow.push_back(connect_to(server.port()));
    media::send_all(slow.back(), "G");
  }
  EXPECT_EQ(split(get(server)).body, "0123456789");
  EXPECT_EQ(read_all(slow.front()), "");  // closed without an answer to make room
}

class BigFileTest : public MediaServerTest {
 protected:
  void SetUp() override {
    MediaServerTest::SetUp();
    fs::resize_file(file_, std::uintmax_t{1} << 30);  // sparse: enough to fill any socket buffer
  }
  // A request whose answer the client does not read, so that its thread stays in the transfer.
  media::Fd hold(const media::MediaServer& s) {
    media::Fd fd = connect_to(s.port());
    media::send_all(fd, "GET /" + s.token() + " HTTP/1.1\r\n\r\n");
    char first;
    EXPECT_EQ(::recv(fd.get(), &first, 1, MSG_PEEK), 1);  // the transfer has begun
    return fd;
  }
};

TEST_F(BigFileTest, ThreadsAreNamed) {
  const auto server = start();
  media::Fd held = hold(server);
  EXPECT_TRUE(thread_appears("tessoru-media"));
  EXPECT_TRUE(thread_appears("tessoru-media-c"));  // "tessoru-media-conn" cut to 15 bytes
}

TEST_F(BigFileTest, ARequestOverTheLimitIsAnswered503AtOnce) {
  const auto server = start({.max_connections = 2});
  std::vector<media::Fd> held;
  for (int i = 0; i < 2; ++i) held.push_back(hold(server));
  const std::string busy = "HTTP/1.1 503 Service Unavailable\r\n";
  EXPECT_THAT(round_trip(server.port(), "GET /" + server.token() + " HTTP/1.1\r\n\r\n"),
              ::testing::StartsWith(busy));
  EXPECT_THAT(round_trip(server.port(), "HEAD /" + server.token() + " HTTP/1.1\r\n\r\n"),
              ::testing::StartsWith(busy));
  // Once the held ones end, requests are served again.
  held.clear();
  std::string body;
  for (int i = 0; i < 1000 && body.size() != 4; ++i) {
    body = split(get(server, "Range: bytes=0-3\r\n")).body;
    if (body.size() != 4) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(body, "0123");
}

TEST_F(MediaServerTest, StoppingRefusesNewConnectionsAndAnswersGoneToHeldOnes) {
  auto server = std::make_optional(start());
  const auto port = server->port();
  const std::string request = "GET /" + server->token() + " HTTP/1.1\r\n\r\n";
  media::Fd held = connect_to(port);
  EXPECT_EQ(split(round_trip(port, request)).body, "0123456789");  // `held` was accepted first
  server.reset();
  EXPECT_FALSE(media::connect_loopback(port));
  media::send_all(held, request);
  EXPECT_THAT(read_all(held), ::testing::StartsWith("HTTP/1.1 410 Gone\r\n"));
}

TEST_F(MediaServerTest, EmptyFile) {
  std::ofstream(file_, std::ios::trunc);
  const auto server = start();
  const std::string unsatisfiable =
      "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */0\r\nContent-Length: 0\r\n"
      "Connection: close\r\n\r\n";
  EXPECT_EQ(get(server), unsatisfiable);
  EXPECT_EQ(get(server, "Range: bytes=x-\r\n"), unsatisfiable);
}

TEST_F(MediaServerTest, StartFailures) {
  const auto missing = media::MediaServer::start(dir_ / "nope.mp4");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "找不到文件 " + (dir_ / "nope.mp4").string() + ": No such file or directory");
  fs::create_directory_symlink(dir_, dir_ / "link");
  const auto folder = media::MediaServer::start(dir_ / "link");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "不是普通文件:" + fs::canonical(dir_).string());
}

TEST_F(MediaServerTest, RunningOutOfDescriptorsPausesTheAcceptLoop) {
  // The accept loop's pause, held by the test until it has given the descriptors back.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::chrono::milliseconds> pauses;
  bool released = false;
  const auto server = start({.pause = [&](std::chrono::milliseconds d) {
    std::unique_lock lock(m);
    pauses.push_back(d);
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  }});

  // Both client sockets exist before the limit drops to the lowest free descriptor.
  auto first = media::Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  auto second = media::Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  const int lowest_free = ::dup(0);
  ::close(lowest_free);
  rlimit low = old;
  low.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto connect = [&](const media::Fd& fd) {
    return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  };
  // The accept already waiting holds its descriptor; the next one finds none left.
  EXPECT_EQ(connect(first), 0);
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return !pauses.empty(); });
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  {
    std::lock_guard lock(m);
    released = true;
    cv.notify_all();
  }
  EXPECT_EQ(pauses.front(), 100ms);
  EXPECT_EQ(connect(second), 0);
  media::set_timeouts(second, 30s, 30s);
  media::send_all(second, "GET /" + server.token() + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(split(read_all(second)).body, "0123456789");
}
