#pragma once
// A scripted capture platform for tests, on a virtual clock.
//
// Events are scripted at virtual times; `listen` delivers them in order. A copy thread started by
// the capture runs right after the event that started it, on the same thread, and every sleep it
// takes moves the clock on and first delivers the scripted events that fall due meanwhile, so a
// release or a third tap during a capture arrives where it would in real time. The fake front
// application copies its selection into the clipboard when the copy chord is released.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture_platform.h"

namespace tessoru_platform::capture {

class FakeCapturePlatform : public CapturePlatform {
 public:
  FakeCapturePlatform();

  // The script, in virtual milliseconds from the clock's start.
  void at(std::int64_t ms, KeyEvent event);
  void control(std::int64_t ms, bool pressed, std::uint16_t key = kLeftControl, bool own = false);
  void tap(std::int64_t press_ms, std::int64_t release_ms, std::uint16_t key = kLeftControl);
  void key_down(std::int64_t ms);
  void other_modifier(std::int64_t ms);

  // Virtual milliseconds since the clock's start.
  std::int64_t elapsed_ms() const;

  // Trust: what `trust()` answers, becoming `later` from `from_ms` on when set.
  Trust trust_now = Trust::kTrusted;
  std::optional<std::pair<std::int64_t, Trust>> trust_later;
  std::vector<std::int64_t> trust_checks;  // when trust was asked, in ms

  // The front application's selection, and the clipboard (nothing: no text on it).
  std::optional<std::string> selection;
  std::optional<std::string> clipboard;
  bool clipboard_fails = false;
  bool key_source_fails = false;
  std::int64_t fill_delay_ms = 30;  // the front application's copy takes this long
  bool selection_mode = false;      // read the selection directly instead (as on X11)
  bool threads_fail = false;
  bool listen_fails = false;

  // What happened.
  std::vector<bool> posted_keys;  // copy-chord key events, pressed or released
  std::vector<std::string> clipboard_writes;
  std::vector<std::string> notes;
  int threads_started = 0;
  int listens = 0;
  int settings_opened = 0;

  Trust trust() override;
  void open_accessibility_settings() override { ++settings_opened; }
  std::expected<void, std::string> listen(
      const std::function<void(const KeyEvent&)>& on_event) override;
  bool reads_selection() const override { return selection_mode; }
  std::optional<std::string> read_selection(std::chrono::milliseconds within) override;
  std::expected<std::optional<std::string>, std::string> clipboard_text() override;
  void set_clipboard_text(const std::string& text) override;
  bool open_key_source() override { return !key_source_fails; }
  void post_copy_key(bool pressed) override;
  bool start_thread(std::function<void()> body) override;
  TimePoint now() override { return now_; }
  void sleep(std::chrono::milliseconds duration) override;
  void note(std::string_view line) override { notes.emplace_back(line); }

 private:
  struct Scripted {
    TimePoint at;
    KeyEvent event;
  };
  void deliver_due(TimePoint until);
  void run_threads();

  TimePoint start_;
  TimePoint now_;
  std::deque<Scripted> script_;
  std::function<void(const KeyEvent&)> on_event_;
  std::vector<std::function<void()>> pending_threads_;
  std::optional<TimePoint> fill_at_;
  bool running_thread_ = false;
};

}  // namespace tessoru_platform::capture
