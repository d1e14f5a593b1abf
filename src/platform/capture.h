#pragma once
// System-wide text capture: a selection made in any other application, handed to the callback.

#include <functional>
#include <string>

namespace tessoru_platform {

// Runs the capture on the calling thread and returns when capture ends or is switched off
// (TESSORU_CAPTURE=off). The callback receives each captured selection, trimmed, on a short-lived
// thread of its own.
//
// This build has no capture source on Linux yet, so it returns at once.
void run_capture(std::function<void(std::string)> on_selection);

}  // namespace tessoru_platform
