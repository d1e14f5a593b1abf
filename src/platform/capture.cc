/*
 * Binds the platform-free capture to one X11 platform object, created on first use, so that
 * listening, the trust query and the settings call share an instance; prepare_capture_threads does
 * not create it.
 */
#include "platform/capture.h"

#include "platform/capture_core.h"
#include "platform/x11_capture_platform.h"

namespace tessoru_platform {
namespace {

capture::X11CapturePlatform& desktop() {
  static auto* platform = new capture::X11CapturePlatform();  // the copy thread may outlive main
  return *platform;
}

}  // namespace

void run_capture(std::function<void(std::string)> on_selection) {
  capture::run_capture(desktop(), capture::process_capture(), std::move(on_selection));
}

capture::Trust capture_trust() {
  return desktop().trust();
}

void open_accessibility_settings() {
  desktop().open_accessibility_settings();
}

void prepare_capture_threads() {
  capture::prepare_x11_threads();
}

}  // namespace tessoru_platform
