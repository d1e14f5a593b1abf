// The permission watcher on a virtual clock, and the one-watcher rule on real threads.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/capture/watcher.h"
#include "app/router/command_context.h"

namespace {

using namespace tessoru::capture_perm;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records what the watcher asks of the application, with the virtual time of each request.
class RecordingApp : public tessoru::HeadlessApp {
 public:
  // Keeps a pointer to the clock, not a copy, so later stamps follow the time that the watcher's
  // sleeps have moved on.
  explicit RecordingApp(const Clock::time_point* now, Clock::time_point start)
      : HeadlessApp("0"), now_(now), start_(start) {}
  bool emit(std::string_view name, std::string_view payload) override {
    log.push_back(stamp() + " emit " + std::string(name) + " " + std::string(payload));
    return true;
  }
  bool close_window(std::string_view label) override {
    log.push_back(stamp() + " close " + std::string(label));
    return true;
  }
  void reveal_main() override { log.push_back(stamp() + " reveal"); }
  std::vector<std::string> log;

 private:
  std::string stamp() const {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(*now_ - start_).count());
  }
  const Clock::time_point* now_;
  Clock::time_point start_;
};

// A watcher's world in which time moves only when it sleeps. The app and the services hold
// addresses of members, so the object must stay in place while they are used. The clock fields are
// declared before the app because its initialiser uses them.
struct VirtualWatch {
  Clock::time_point start = Clock::time_point{} + 1h;
  Clock::time_point now = start;
  std::optional<std::chrono::milliseconds> trusted_at;
  int checks = 0;
  RecordingApp app{&now, start};

  WatchServices services() {
    WatchServices s;
    s.trusted = [this] {
      ++checks;
      // With trusted_at unset, trust is never given.
      return trusted_at && now - start >= *trusted_at;
    };
    s.now = [this] { return now; };
    s.sleep = [this](std::chrono::milliseconds d) { now += d; };
    // Runs the body at once on the caller's thread, which keeps the virtual clock single-threaded.
    s.start_thread = [](std::function<void()> body) {
      body();
      return true;
    };
    return s;
  }
};

TEST(CaptureWatcher, TrustAtThreeSecondsIsAnnouncedOnceThenTheGuideCloses) {
  VirtualWatch w;
  w.trusted_at = 3s;
  // The watch function is called directly here, so the test sets the flag that the function must
  // clear when it ends.
  WATCHING = true;
  watch_until_granted(w.app, w.services());
  // Trust is seen at 3000 ms and announced. The guide stays up for another 1600 ms, then closes at
  // 4600, and the main window is shown after it.
  EXPECT_EQ(w.app.log, (std::vector<std::string>{"3000 emit capture-permission \"granted\"",
                                                 "4600 close perm", "4600 reveal"}));
  EXPECT_FALSE(WATCHING);
}

TEST(CaptureWatcher, NoGrantIn600SecondsEndsSilently) {
  VirtualWatch w;
  WATCHING = true;
  watch_until_granted(w.app, w.services());
  EXPECT_TRUE(w.app.log.empty());
  // 600 checks over 600 virtual seconds means one check a second, and none of it takes real time.
  EXPECT_EQ(w.checks, 600);
  EXPECT_EQ(w.now - w.start, 600s);
  EXPECT_FALSE(WATCHING);
}

TEST(CaptureWatcher, TwoQuickStartsRunOneWatcher) {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  int threads = 0;
  tessoru::HeadlessApp app("0");
  WatchServices s = WatchServices::real();
  // The watcher's trust check is held until the test lets it go.
  s.trusted = [&] {
    std::unique_lock lock(mutex);
    // The predicate is tested before waiting, so a release that comes before the watcher gets here
    // is not missed. Holding the check keeps the first watcher alive through the second start.
    cv.wait(lock, [&] { return release; });
    return true;
  };
  s.sleep = [](std::chrono::milliseconds) {};
  // The real starter is saved before it is replaced and then captured by value. Calling
  // s.start_thread from the new function would call itself.
  auto real_start = s.start_thread;
  s.start_thread = [&, real_start](std::function<void()> body) {
    ++threads;
    return real_start(std::move(body));
  };
  start_watcher(app, s);
  start_watcher(app, s);
  EXPECT_EQ(threads, 1);
  EXPECT_TRUE(WATCHING);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  // Gives the watcher's thread up to 2000 x 10 ms = 20 s to finish, since it uses locals of this
  // test.
  for (int i = 0; WATCHING && i < 2000; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(WATCHING);
}

TEST(CaptureWatcher, AThreadThatCannotStartClearsWatching) {
  tessoru::HeadlessApp app("0");
  WatchServices s = WatchServices::real();
  // The body never runs, so it cannot clear the flag itself. start_watcher has to do so, or the
  // one-watcher rule would block later starts.
  s.start_thread = [](std::function<void()>) { return false; };
  start_watcher(app, s);
  EXPECT_FALSE(WATCHING);
}

}  // namespace
