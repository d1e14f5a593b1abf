/*
 * Starts the detached thread that waits for captured text and passes each capture on: first the
 * main window is revealed, then the text goes out as an event.
 */
#include "app/boot/background.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/router/events.h"
#include "base/threads.h"
#include "platform/capture.h"

namespace tessoru {
namespace {

[[noreturn]] void spawn_failed(const std::string& why) {
  std::fprintf(stderr, "failed to spawn thread: %s\n", why.c_str());
  std::abort();
}

}  // namespace

void deliver_selection(const std::function<void()>& reveal_main, const std::string& text) {
  if (reveal_main) reveal_main();
  emit(kEventSelection, nlohmann::json(text));
}

void start_capture_thread(std::function<void()> reveal_main) {
  // The callback is moved into the closure because the detached thread outlives this call.
  auto t = tessoru_base::spawn_thread("capture", [reveal = std::move(reveal_main)] {
    tessoru_platform::run_capture([&reveal](std::string text) { deliver_selection(reveal, text); });
  });
  if (!t) spawn_failed(t.error());
  t->detach();
}

}  // namespace tessoru
