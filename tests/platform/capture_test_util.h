#pragma once
// A fresh capture over the fake platform, recording what reaches the callback.

#include <string>
#include <vector>

#include "platform/capture_core.h"
#include "platform/fake_capture_platform.h"

namespace tessoru_test {

struct CaptureRun {
  tessoru_platform::capture::FakeCapturePlatform platform;
  tessoru_platform::capture::Capture capture;
  std::vector<std::string> texts;

  CaptureRun() { platform.selection = "本日は晴天"; }

  // Runs the capture over the script to its end.
  void run() {
    tessoru_platform::capture::run_capture(platform, capture,
                                           [this](std::string text) { texts.push_back(text); });
  }
};

}  // namespace tessoru_test
