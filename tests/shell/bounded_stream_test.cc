// The bridge's request reading: bounded head lines and head, an unbounded body, and a deadline.

#include "shell/bounded_stream.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using tessoru_shell::BoundedStream;

class BoundedStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  void TearDown() override {
    // A writer blocked on a full socket fails once the reading end is gone.
    ::shutdown(fds_[0], SHUT_RDWR);
    if (writer_.joinable()) writer_.join();
    ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }

  // Sends `bytes` from another thread (they may not fit the socket buffer), then closes.
  void send_all(std::string bytes) {
    writer_ = std::thread([this, bytes = std::move(bytes)] {
      std::size_t at = 0;
      while (at < bytes.size()) {
        const auto n = ::send(fds_[1], bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::close(fds_[1]);
      fds_[1] = -1;
    });
  }

  // Reads the way httplib does: the head byte by byte, then the rest in blocks. Answers the bytes
  // read before the stream refused (or the peer closed), and whether it refused.
  std::pair<std::size_t, bool> drain(BoundedStream& stream) {
    std::size_t total = 0;
    char buf[4096];
    for (;;) {
      const auto n = stream.read(buf, total < head_size_ ? 1 : sizeof buf);
      if (n < 0) return {total, true};
      if (n == 0) return {total, false};
      total += static_cast<std::size_t>(n);
    }
  }

  BoundedStream stream(BoundedStream::Clock::time_point deadline) {
    return BoundedStream(fds_[0], deadline, 1s);
  }

  int fds_[2] = {-1, -1};
  std::thread writer_;
  std::size_t head_size_ = std::string::npos;
};

TEST_F(BoundedStreamTest, HeadLinesAndTheHeadAreBoundedWhileReading) {
  const auto far = BoundedStream::Clock::now() + 1h;
  struct Case {
    std::string what;
    std::string bytes;
    bool refused;
    std::size_t read;  // bytes handed out before the refusal or the end
  };
  const std::string longest(tessoru_shell::kMaxHeadLine - 1, 'a');  // its CR makes the bound
  std::string many_headers = "GET / HTTP/1.1\r\n";
  while (many_headers.size() <= tessoru_shell::kMaxHead)
    many_headers += "X: " + longest.substr(0, 1000) + "\r\n";
  const Case cases[] = {
      {"a request line that never ends", "GET /" + std::string(1 << 20, 'a'), true,
       tessoru_shell::kMaxHeadLine},
      {"a line at the bound", "GET /" + longest.substr(5) + "\r\n\r\n", false,
       tessoru_shell::kMaxHeadLine + 3},
      {"a header line past the bound", "GET / HTTP/1.1\r\nX: " + longest + "\r\n\r\n", true,
       16 + tessoru_shell::kMaxHeadLine},
      {"too many header lines", many_headers, true, tessoru_shell::kMaxHead},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    send_all(c.bytes);
    auto s = stream(far);
    const auto [read, refused] = drain(s);
    EXPECT_EQ(refused, c.refused) << c.what;
    EXPECT_EQ(read, c.read) << c.what;
  }
}

TEST_F(BoundedStreamTest, TheBodyAfterTheHeadIsNotBounded) {
  const std::string head = "POST /ipc/x HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n";
  head_size_ = head.size();
  send_all(head + std::string(1 << 20, 'b'));
  auto s = stream(BoundedStream::Clock::now() + 1h);
  const auto [read, refused] = drain(s);
  EXPECT_FALSE(refused);
  EXPECT_EQ(read, head.size() + (1 << 20));
}

TEST_F(BoundedStreamTest, NoReadSucceedsPastTheDeadline) {
  // Data is waiting, but the connection's time is up.
  ASSERT_EQ(::send(fds_[1], "GET", 3, 0), 3);
  auto late = stream(BoundedStream::Clock::now() - 1ms);
  char c;
  EXPECT_EQ(late.read(&c, 1), -1);
  EXPECT_FALSE(late.is_readable());

  // A client that sends nothing more is given up on once the deadline passes.
  auto soon = stream(BoundedStream::Clock::now() + 50ms);
  char buf[8];
  EXPECT_EQ(soon.read(buf, sizeof buf), 3);
  EXPECT_EQ(soon.read(buf, sizeof buf), -1);
}

}  // namespace
