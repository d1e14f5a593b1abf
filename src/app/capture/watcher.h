#pragma once
// The permission watcher: once capture is granted, tells every page, lets the guide show its done
// state, closes it and brings the main window back. At most one runs at a time.

#include <atomic>
#include <chrono>
#include <functional>

#include "app/router/command_context.h"

namespace tessoru::capture_perm {

// True while a watcher thread runs.
inline std::atomic<bool> WATCHING{false};

inline constexpr std::chrono::seconds kWatchLimit{600};
inline constexpr std::chrono::milliseconds kWatchPoll{1000};
inline constexpr std::chrono::milliseconds kDoneShown{1600};

// What the watcher waits with; the real trust check and clock unless a test says otherwise.
struct WatchServices {
  std::function<bool()> trusted;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  // Starts the watcher's thread; false when it cannot be started.
  std::function<bool(std::function<void()>)> start_thread;
  static WatchServices real();
};

// Polls for trust for at most 600 s, then emits "capture-permission" "granted", waits 1.6 s,
// closes the guide and reveals the main window. Clears WATCHING as it ends.
void watch_until_granted(AppHandle& app, const WatchServices& services);

// Starts a watcher on a thread of its own unless one runs. A thread that cannot be started leaves
// WATCHING false again, so a later guide can try once more.
void start_watcher(AppHandle& app, WatchServices services);

}  // namespace tessoru::capture_perm
