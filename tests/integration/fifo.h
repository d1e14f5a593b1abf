#pragma once
// FIFOs for tests of paths that must never block: each FIFO is made here, and should a reader
// block on one anyway, a guard opens it for writing, writes the FIFO's content and closes it again
// every second until the test ends, so that the blocked open or read ends and the test fails on its
// answer instead of hanging.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tessoru_test {

class FifoGuard {
 public:
  FifoGuard() : thread_([this] { run(); }) {}
  ~FifoGuard() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  FifoGuard(const FifoGuard&) = delete;
  FifoGuard& operator=(const FifoGuard&) = delete;

  // Makes a FIFO at `path`; a reader that blocks on it gets `content` (at most PIPE_BUF bytes).
  void make(const std::filesystem::path& path, std::string content = {}) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    std::lock_guard lock(mutex_);
    fifos_.push_back({path, std::move(content)});
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; })) {
      for (const auto& fifo : fifos_) {
        // Succeeds only while a reader has the FIFO open (or waits in its open).
        const int fd = ::open(fifo.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (!fifo.content.empty()) (void)!::write(fd, fifo.content.data(), fifo.content.size());
        ::close(fd);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  struct Fifo {
    std::filesystem::path path;
    std::string content;
  };
  std::vector<Fifo> fifos_;
  std::thread thread_;
};

}  // namespace tessoru_test
