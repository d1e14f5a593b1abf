#pragma once
// System-wide text capture: the learner selects text in any other application and taps Control
// twice; the selection is handed to the callback.

#include <functional>
#include <string>

#include "platform/capture_platform.h"

namespace tessoru_platform {

// Runs the capture on the calling thread for the rest of the process; returns at once when
// capture is switched off (TESSORU_CAPTURE=off) or this desktop cannot capture. The callback
// receives each captured selection, trimmed and never empty, on a short-lived thread of its own.
void run_capture(std::function<void(std::string)> on_selection);

// Whether this desktop lets the capture listen (on X11: a display with RECORD).
capture::Trust capture_trust();
inline bool is_trusted() {
  return capture_trust() == capture::Trust::kTrusted;
}

// Opens the system's settings where capture is granted; nothing to open on this desktop.
void open_accessibility_settings();

// Called first thing in main, before any other thread or the toolkit opens a display.
void prepare_capture_threads();

}  // namespace tessoru_platform
