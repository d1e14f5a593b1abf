#pragma once
// The capture thread: a long-lived thread the setup step starts besides the loader and the
// sync-start thread.

#include <functional>
#include <string>

namespace tessoru {

// One captured selection: brings the main window forward, then sends "selection" with the text.
void deliver_selection(const std::function<void()>& reveal_main, const std::string& text);
// Runs the system-wide capture on a detached thread, delivering each selection as above.
void start_capture_thread(std::function<void()> reveal_main);

}  // namespace tessoru
