#pragma once
// What the capture needs of the operating system: a keyboard listener, the trust that lets it
// listen, a way to copy the front application's selection, a clock and sleeps. The X11 back end
// implements it for the desktop; a scripted fake implements it for tests.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/double_tap.h"

namespace tessoru_platform::capture {

enum class Trust {
  kTrusted,      // the listener may observe the keyboard
  kNotYet,       // the user has not granted it yet; it may come later
  kUnavailable,  // this desktop offers no way to listen at all
};

class CapturePlatform {
 public:
  virtual ~CapturePlatform() = default;

  virtual Trust trust() = 0;
  // Opens the system's settings where the user grants trust; failures are ignored.
  virtual void open_accessibility_settings() = 0;

  // Delivers every keyboard event of the session to `on_event` on the calling thread, for as long
  // as listening lasts. Answers an error when the listener cannot be set up.
  virtual std::expected<void, std::string> listen(
      const std::function<void(const KeyEvent&)>& on_event) = 0;

  // True when the platform reads the selection itself (`read_selection`) rather than copying it
  // with the copy chord through the clipboard.
  virtual bool reads_selection() const { return false; }
  // The selected text, read within `within`; nothing when there is none.
  virtual std::optional<std::string> read_selection(std::chrono::milliseconds within) {
    (void)within;
    return std::nullopt;
  }

  // The clipboard's plain text: nothing when it holds no text, an error when it cannot be opened.
  virtual std::expected<std::optional<std::string>, std::string> clipboard_text() = 0;
  virtual void set_clipboard_text(const std::string& text) = 0;
  // Prepares posting synthetic keys; false when that is impossible.
  virtual bool open_key_source() = 0;
  // Posts one key event of the copy chord, pressed or released.
  virtual void post_copy_key(bool pressed) = 0;

  // Starts `body` on a short-lived thread of its own; false when it cannot be started.
  virtual bool start_thread(std::function<void()> body) = 0;
  virtual TimePoint now() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
  // Writes one line of the capture's own to standard error.
  virtual void note(std::string_view line) = 0;
};

}  // namespace tessoru_platform::capture
