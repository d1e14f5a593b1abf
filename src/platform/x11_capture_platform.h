#pragma once
// The capture on an X11 desktop: the keyboard events of every client through the RECORD
// extension, and the selection read from PRIMARY.
//
// Reading PRIMARY takes the selected text without posting a copy chord: a synthetic Ctrl+C would
// interrupt the program running in a terminal, and copy keys differ between applications. So this
// platform never touches the clipboard and posts no keys, and since it sends no events of its own,
// no event it records is ever its own.

#include <atomic>
#include <mutex>

#include "platform/capture_platform.h"

namespace tessoru_platform::capture {

class X11CapturePlatform : public CapturePlatform {
 public:
  // Trusted when a display opens and offers RECORD; there is nothing to grant on X11.
  Trust trust() override;
  void open_accessibility_settings() override {}

  // Records on two connections of its own: one that controls the recording and maps key codes to
  // keysyms, one that the recording blocks on. Returns when `stop` is called.
  std::expected<void, std::string> listen(
      const std::function<void(const KeyEvent&)>& on_event) override;
  // Ends a running `listen` (from any thread).
  void stop();

  bool reads_selection() const override { return true; }
  std::optional<std::string> read_selection(std::chrono::milliseconds within) override;

  std::expected<std::optional<std::string>, std::string> clipboard_text() override;
  void set_clipboard_text(const std::string&) override {}
  bool open_key_source() override { return false; }
  void post_copy_key(bool) override {}

  bool start_thread(std::function<void()> body) override;
  TimePoint now() override { return Clock::now(); }
  void sleep(std::chrono::milliseconds duration) override;
  void note(std::string_view line) override;

 private:
  std::mutex mutex_;
  void* control_ = nullptr;  // Display* of a running listen
  unsigned long context_ = 0;
  std::atomic<bool> stop_requested_{false};
};

// Makes Xlib safe for the several threads and connections the capture uses; called before GTK
// opens its own display.
void prepare_x11_threads();

}  // namespace tessoru_platform::capture
