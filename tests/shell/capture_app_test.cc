// Text capture in the real application, headless under a private Xvfb: a double tap of Control
// over a PRIMARY selection reaches the page bridge as one "selection" event, and the clipboard is
// never touched.

#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/build_dirs.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kBin = tessoru_test::binary_dir().string() + "/bin/";

// Runs a shell line (xclip, xdotool) on the test's display; answers its standard output.
std::string sh(const std::string& line) {
  std::string out;
  FILE* p = popen(line.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

void own_selection(const std::string& which, const std::string& text) {
  FILE* p = popen(("xclip -selection " + which + " -i").c_str(), "w");
  ASSERT_NE(p, nullptr);
  std::fwrite(text.data(), 1, text.size(), p);
  ASSERT_EQ(pclose(p), 0);
}

class CaptureAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (xvfb_.display().empty()) GTEST_SKIP() << "Xvfb did not start";
    setenv("DISPLAY", xvfb_.display().c_str(), 1);
    home_ = fs::path(::testing::TempDir()) / ("tessoru-capture-" + std::to_string(getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
    start_app();
    ASSERT_GT(port_, 0) << "the application did not start its bridge";
    reader_ = std::thread([this] { read_events(); });
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();  // the stream ends with the application
    fs::remove_all(home_);
  }

  void start_app() {
    const std::string closed = "http://127.0.0.1:9";
    const fs::path file = home_ / "bridge";
    std::vector<std::string> env = {"HOME=" + home_.string(),
                                    "DISPLAY=" + xvfb_.display(),
                                    "PATH=/usr/bin:/bin",
                                    "LANG=C.UTF-8",
                                    "TESSORU_HEADLESS=1",
                                    "TESSORU_TEST_BRIDGE=127.0.0.1:0",
                                    "TESSORU_TEST_BRIDGE_FILE=" + file.string(),
                                    "TESSORU_ASSETS_BASE=" + closed,
                                    "TESSORU_UPDATE_URL=" + closed,
                                    "TESSORU_SUPABASE_URL=" + closed};
    std::string exe = kBin + "tessoru";
    std::vector<char*> argv{exe.data(), nullptr};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_GT(pid_, 0);
    // A long bound: a busy machine may take a while to start the process.
    for (auto end = std::chrono::steady_clock::now() + 90s;
         std::chrono::steady_clock::now() < end;) {
      std::ifstream in(file);
      if (in >> port_ >> token_) return;
      port_ = 0;
      std::this_thread::sleep_for(50ms);
    }
  }

  void read_events() {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(300s);
    std::string buffer;
    client.Get("/events", {{"X-Tessoru-Token", token_}}, [&](const char* data, std::size_t n) {
      buffer.append(data, n);
      for (std::size_t end; (end = buffer.find("\n\n")) != std::string::npos;
           buffer.erase(0, end + 2)) {
        const std::string block = buffer.substr(0, end);
        std::lock_guard lock(mutex_);
        if (block.starts_with("data: ")) {
          auto event = nlohmann::json::parse(block.substr(6), nullptr, false);
          if (event.is_object() && event["event"] == "selection")
            selections_.push_back(event["payload"]);
        }
        stream_open_ = true;
        cv_.notify_all();
      }
      return true;
    });
  }

  // Waits (a long bound, not a timing guess) until `n` selections arrived.
  bool wait_selections(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 60s, [&] { return selections_.size() >= n; });
  }
  std::vector<nlohmann::json> selections() {
    std::lock_guard lock(mutex_);
    return selections_;
  }

  static constexpr const char* kDoubleTap =
      "xdotool keydown Control_L keyup Control_L sleep 0.1 keydown Control_L keyup Control_L";

  // Double-taps over a marker selection until the application's capture is seen to listen.
  void wait_listening() {
    {
      std::unique_lock lock(mutex_);
      ASSERT_TRUE(cv_.wait_for(lock, 60s, [&] { return stream_open_; }));
    }
    own_selection("primary", "marker");
    for (int i = 0; i < 200 && selections().empty(); ++i) {
      sh(kDoubleTap);
      std::unique_lock lock(mutex_);
      cv_.wait_for(lock, 700ms, [&] { return !selections_.empty(); });
    }
    ASSERT_FALSE(selections().empty());
    std::this_thread::sleep_for(400ms);  // the capture's final pause ends
  }

  tessoru_test::Xvfb xvfb_;
  fs::path home_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stream_open_ = false;
  std::vector<nlohmann::json> selections_;
};

TEST_F(CaptureAppTest, ADoubleTapSendsThePrimarySelectionAndLeavesTheClipboard) {
  own_selection("clipboard", "old");
  ASSERT_NO_FATAL_FAILURE(wait_listening());
  const std::size_t before = selections().size();

  own_selection("primary", "  本日は晴天\n");
  std::this_thread::sleep_for(1300ms);  // quiet: no key in the 1.2 s before the second press
  sh(kDoubleTap);
  ASSERT_TRUE(wait_selections(before + 1));
  EXPECT_EQ(selections().back(), "本日は晴天");
  EXPECT_EQ(sh("xclip -selection clipboard -o"), "old");

  // Taps 0.4 s apart are two single taps. A marker capture afterwards shows that nothing came
  // between: events arrive in order.
  sh("xdotool keydown Control_L keyup Control_L sleep 0.4 keydown Control_L keyup Control_L");
  std::this_thread::sleep_for(500ms);
  own_selection("primary", "after");
  sh(kDoubleTap);
  ASSERT_TRUE(wait_selections(before + 2));
  auto got = selections();
  EXPECT_EQ(got[before + 1], "after");
  EXPECT_EQ(got.size(), before + 2);
}

}  // namespace
