#include "app/capture/watcher.h"

#include <thread>
#include <utility>

#include "app/capture/permission.h"
#include "app/router/events.h"
#include "base/threads.h"
#include "platform/capture.h"

namespace tessoru::capture_perm {

WatchServices WatchServices::real() {
  WatchServices s;
  s.trusted = [] { return tessoru_platform::is_trusted(); };
  s.now = [] { return std::chrono::steady_clock::now(); };
  s.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  s.start_thread = [](std::function<void()> body) {
    auto thread = tessoru_base::spawn_thread("capture-perm", [b = std::move(body)] { b(); });
    if (!thread) return false;
    thread->detach();
    return true;
  };
  return s;
}

void watch_until_granted(AppHandle& app, const WatchServices& services) {
  struct ClearOnExit {
    ~ClearOnExit() { WATCHING.store(false); }
  } clear;
  const auto start = services.now();
  bool granted = false;
  while (services.now() - start < kWatchLimit) {
    if ((granted = services.trusted())) break;
    services.sleep(kWatchPoll);
  }
  if (!granted) return;
  app.emit(kEventCapturePermission, "\"granted\"");
  services.sleep(kDoneShown);
  app.close_window(kGuideLabel);
  app.reveal_main();
}

void start_watcher(AppHandle& app, WatchServices services) {
  if (WATCHING.exchange(true)) return;
  auto body = [&app, s = services] { watch_until_granted(app, s); };
  if (!services.start_thread(std::move(body))) WATCHING.store(false);
}

}  // namespace tessoru::capture_perm
