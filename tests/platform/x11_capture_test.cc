// The X11 back end on a private X server: the recording, PRIMARY, and a double tap end to end.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture_core.h"
#include "platform/x11_capture_platform.h"
#include "platform/x11_selection.h"
#include "shell/xvfb.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace cap = tessoru_platform::capture;
using namespace std::chrono_literals;

// Collects what a callback receives and lets the test wait for it.
template <class T>
class Inbox {
 public:
  void put(T value) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(value));
    cv_.notify_all();
  }
  // Waits (a long bound, never a timing guess) until at least `n` items arrived.
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 20s, [&] { return items_.size() >= n; });
  }
  std::vector<T> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<T> items_;
};

class X11Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    cap::prepare_x11_threads();
    if (xvfb_.display().empty()) GTEST_SKIP() << "Xvfb did not start";
    setenv("DISPLAY", xvfb_.display().c_str(), 1);
    keys_ = XOpenDisplay(nullptr);
    ASSERT_NE(keys_, nullptr);
    // The extension records of the X libraries are made on the first use of any extension and
    // freed with the last connection that used one, without a lock: this connection uses its
    // extension before any thread starts, and keeps those records until the threads are done.
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(keys_, &event, &error, &major, &minor));
  }
  void TearDown() override {
    if (keys_) XCloseDisplay(keys_);
  }

  // One key through XTest, by the key code of its keysym (xdotool would press both Controls).
  void key(KeySym sym, bool pressed) {
    XTestFakeKeyEvent(keys_, XKeysymToKeycode(keys_, sym), pressed ? True : False, 0);
    XFlush(keys_);
  }
  void tap(KeySym sym) {
    key(sym, true);
    key(sym, false);
  }

  // Owns PRIMARY with `text` through xclip, which serves it until the server ends.
  void set_primary(const std::string& text) {
    FILE* xclip = popen("xclip -selection primary -i", "w");
    ASSERT_NE(xclip, nullptr);
    std::fwrite(text.data(), 1, text.size(), xclip);
    ASSERT_EQ(pclose(xclip), 0);
    // xclip takes the selection in the background: wait until it answers.
    for (int i = 0; i < 1000 && cap::read_primary_selection(500ms) != text; ++i)
      std::this_thread::sleep_for(10ms);
  }

  tessoru_test::Xvfb xvfb_;
  Display* keys_ = nullptr;
};

TEST_F(X11Capture, TrustedWithADisplayOfferingRecordUnavailableWithout) {
  cap::X11CapturePlatform platform;
  EXPECT_EQ(platform.trust(), cap::Trust::kTrusted);
  setenv("DISPLAY", ":9999", 1);
  EXPECT_EQ(platform.trust(), cap::Trust::kUnavailable);
  unsetenv("DISPLAY");
  EXPECT_EQ(platform.trust(), cap::Trust::kUnavailable);
}

// The libraries keep one process-wide record of the connections that used an extension, made
// with the first and freed with the last, without a lock. Asking for trust must not enter it: a
// permission check on one thread beside another thread's extension use would otherwise free the
// record under that thread. Without the fixture's connection, nothing else holds it here.
TEST_F(X11Capture, TrustLeavesTheExtensionRecordsOfOtherThreadsAlone) {
  XCloseDisplay(keys_);
  keys_ = nullptr;
  std::atomic<bool> failed{false};
  std::thread other([&] {
    for (int i = 0; i < 300; ++i) {
      Display* d = XOpenDisplay(nullptr);
      int event = 0, error = 0, major = 0, minor = 0;
      if (d == nullptr || !XTestQueryExtension(d, &event, &error, &major, &minor)) failed = true;
      if (d != nullptr) XCloseDisplay(d);
    }
  });
  cap::X11CapturePlatform platform;
  for (int i = 0; i < 300; ++i) {
    if (platform.trust() != cap::Trust::kTrusted) failed = true;
  }
  other.join();
  EXPECT_FALSE(failed.load());
}

TEST_F(X11Capture, ReadsPrimaryAsUtf8AndNothingWithoutAnOwner) {
  EXPECT_EQ(cap::read_primary_selection(500ms), std::nullopt);
  set_primary("  本日は晴天\n");
  EXPECT_EQ(cap::read_primary_selection(500ms), "  本日は晴天\n");
}

TEST_F(X11Capture, RecordsTheKeysOfOtherClientsClassified) {
  cap::X11CapturePlatform platform;
  Inbox<cap::KeyEvent> events;
  std::thread listener([&] {
    EXPECT_TRUE(platform.listen([&](const cap::KeyEvent& e) { events.put(e); }).has_value());
  });
  // The recording starts some time after the thread: probe until it sees a key.
  for (int i = 0; i < 1000 && events.items().empty(); ++i) {
    tap(XK_Shift_L);
    std::this_thread::sleep_for(20ms);
  }
  if (events.items().empty()) {
    platform.stop();
    listener.join();
    FAIL() << "the recording never started";
  }
  std::this_thread::sleep_for(100ms);
  events.clear();
  tap(XK_Control_L);
  tap(XK_Control_R);
  tap(XK_c);  // its release means nothing
  tap(XK_Alt_L);
  const bool all = events.wait_for(7);
  platform.stop();
  listener.join();
  for (auto& e : events.items())
    std::printf("event %d %d %d\n", int(e.kind), e.key_code, e.pressed);
  ASSERT_TRUE(all);

  using Kind = cap::KeyEvent::Kind;
  auto got = events.items();
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0].kind, Kind::kControlChange);
  EXPECT_EQ(got[0].key_code, cap::kLeftControl);
  EXPECT_TRUE(got[0].pressed);
  EXPECT_FALSE(got[1].pressed);
  EXPECT_EQ(got[2].key_code, cap::kRightControl);
  EXPECT_EQ(got[4].kind, Kind::kKeyDown);
  EXPECT_EQ(got[5].kind, Kind::kOtherModifier);
  EXPECT_EQ(got[6].kind, Kind::kOtherModifier);
}

// Every client gets MappingNotify when the keymap changes (as it does when keys come from another
// keyboard); one arriving on the recording's connection must not stall the recording.
TEST_F(X11Capture, KeysStillArriveAfterAKeymapChange) {
  cap::X11CapturePlatform platform;
  Inbox<cap::KeyEvent> events;
  std::thread listener([&] {
    EXPECT_TRUE(platform.listen([&](const cap::KeyEvent& e) { events.put(e); }).has_value());
  });
  for (int i = 0; i < 1000 && events.items().empty(); ++i) {
    tap(XK_Shift_L);
    std::this_thread::sleep_for(20ms);
  }
  const bool started = !events.items().empty();
  // Map a spare key code to what it already means: the server still tells every client.
  const KeyCode code = XKeysymToKeycode(keys_, XK_F12);
  int per_code = 0;
  KeySym* syms = XGetKeyboardMapping(keys_, code, 1, &per_code);
  XChangeKeyboardMapping(keys_, code, per_code, syms, 1);
  XFree(syms);
  XSync(keys_, False);
  events.clear();
  tap(XK_Control_L);
  const bool arrived = events.wait_for(2);
  platform.stop();
  listener.join();
  ASSERT_TRUE(started) << "the recording never started";
  EXPECT_TRUE(arrived) << "no key recorded after the keymap change";
}

TEST_F(X11Capture, ADoubleTapHandsOverPrimaryTrimmed) {
  set_primary("  本日は晴天\n");
  cap::X11CapturePlatform platform;
  cap::Capture capture;
  Inbox<std::pair<std::string, std::chrono::steady_clock::time_point>> texts;
  std::thread runner([&] {
    cap::run_capture(platform, capture, [&](std::string text) {
      texts.put({std::move(text), std::chrono::steady_clock::now()});
    });
  });
  // Wait until the recording runs: a probe key shows in the tap record.
  const auto recording = [&] {
    return capture.STATE.with_or(false, [](auto& s) { return s.has_value(); });
  };
  for (int i = 0; i < 1000 && !recording(); ++i) {
    tap(XK_Shift_L);
    std::this_thread::sleep_for(20ms);
  }
  if (!recording()) {
    platform.stop();
    runner.join();
    FAIL() << "the recording never started";
  }
  std::this_thread::sleep_for(cap::kQuietBefore);  // nothing typed just before
  tap(XK_Control_L);
  std::this_thread::sleep_for(100ms);
  key(XK_Control_L, true);
  key(XK_Control_L, false);
  const auto released = std::chrono::steady_clock::now();
  const bool got = texts.wait_for(1);
  // The copy thread uses the platform and the capture until its final pause ends.
  for (int i = 0; i < 2000 && capture.BUSY.load(); ++i) std::this_thread::sleep_for(10ms);
  platform.stop();
  runner.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(texts.items().front().first, "本日は晴天");
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      texts.items().front().second - released);
  std::printf("second release to callback: %lld ms\n", static_cast<long long>(ms.count()));
}

}  // namespace
