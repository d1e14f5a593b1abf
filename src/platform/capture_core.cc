/*
 * Turns an accepted double tap into one delivery of the selected text. run_capture stores the
 * callback, waits for trust and feeds events to on_event, which steps the tap record and starts
 * dispatch on another thread. dispatch waits for Control to be released, copies, calls back and
 * rests. BUSY stays set meanwhile so that no further press is accepted, while events keep updating
 * STATE, which is how dispatch learns of the release.
 */
#include "platform/capture_core.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "base/unicode.h"

namespace tessoru_platform::capture {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kTrustPoll{2000};
constexpr milliseconds kReleasePoll{10};
constexpr milliseconds kSettle{40};
constexpr milliseconds kKeyPause{20};
// With kCopyWait at 500 ms this allows about 21 clipboard reads, at 0, 25, and so on up to 500 ms.
constexpr milliseconds kCopyPoll{25};

// Waits until the platform trusts the listener; false when it turns out it never can.
bool wait_for_trust(CapturePlatform& platform) {
  Trust trust = platform.trust();
  if (trust == Trust::kTrusted) return true;
  if (trust == Trust::kNotYet) {
    platform.note(kWaitingLine);
    while ((trust = platform.trust()) == Trust::kNotYet) platform.sleep(kTrustPoll);
    if (trust == Trust::kTrusted) {
      platform.note(kGrantedLine);
      return true;
    }
  }
  // Reached both when listening is impossible from the start and when the answer changes to that
  // during the wait.
  platform.note(kUnavailableLine);
  return false;
}

// Waits up to kReleaseWait for Control to be let go; false when it is still held.
bool wait_for_release(CapturePlatform& platform, Capture& capture) {
  const TimePoint start = platform.now();
  // An empty optional is not equal to true, so a missing record counts as released and ends the
  // wait.
  while (since(platform.now(), start) < kReleaseWait && control_state(capture) == true)
    platform.sleep(kReleasePoll);
  return control_state(capture) != true;
}

// The copy chord through the clipboard: the new text, with the clipboard's earlier text put back.
std::optional<std::string> copy_through_clipboard(CapturePlatform& platform) {
  // Two layers: the outer one is an error opening the clipboard, which ends the copy before any
  // key is posted; the inner one is empty when there is no text.
  auto saved = platform.clipboard_text();
  if (!saved) return std::nullopt;
  const std::string compare = saved->value_or("");
  if (!platform.open_key_source()) return std::nullopt;
  platform.post_copy_key(true);
  platform.sleep(kKeyPause);
  platform.post_copy_key(false);
  platform.sleep(kKeyPause);

  std::optional<std::string> captured;
  const TimePoint posted = platform.now();
  for (;;) {
    auto now_text = platform.clipboard_text();
    // New text is recognised by differing from the earlier contents. A failed read, no text or
    // only white space keeps the polling going.
    if (now_text && *now_text && **now_text != compare) captured = captured_text(**now_text);
    if (captured || since(platform.now(), posted) >= kCopyWait) break;
    platform.sleep(kCopyPoll);
  }
  if (captured && *saved) platform.set_clipboard_text(**saved);
  return captured;
}

std::optional<std::string> copy_selection(CapturePlatform& platform) {
  if (platform.reads_selection()) {
    auto text = platform.read_selection(kCopyWait);
    return text ? captured_text(*text) : std::nullopt;
  }
  return copy_through_clipboard(platform);
}

}  // namespace

Capture& process_capture() {
  static Capture* capture = new Capture();  // lives until exit: the copy thread may outlive main
  return *capture;
}

bool capture_switched_off() {
  const char* value = std::getenv("TESSORU_CAPTURE");
  return value != nullptr && std::string_view(value) == "off";
}

std::optional<std::string> captured_text(std::string_view text) {
  const std::string_view trimmed = tessoru_base::unicode::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

void run_capture(CapturePlatform& platform, Capture& capture, TextCallback on_text) {
  if (capture_switched_off()) return;
  // Registered before listening starts, so the first capture already finds its receiver. An empty
  // function is not registered, and captures then deliver nothing.
  if (on_text) capture.ON_TEXT.set(std::make_shared<TextCallback>(std::move(on_text)));
  if (!wait_for_trust(platform)) return;
  auto listening =
      platform.listen([&](const KeyEvent& event) { on_event(platform, capture, event); });
  if (!listening) platform.note(kListenFailedLine);
}

void on_event(CapturePlatform& platform, Capture& capture, const KeyEvent& event) {
  if (event.own) return;  // our own synthetic keys never count as taps
  const bool accepted = capture.STATE.with_or(false, [&](std::optional<State>& state) {
    if (!state) state.emplace();
    // The source's own time is preferred, so a late delivery does not stretch the measured gap
    // between taps.
    const TimePoint now = event.at ? *event.at : platform.now();
    return step(*state, event, now, capture.BUSY.load(std::memory_order_acquire));
  });
  if (!accepted) return;
  // Set before the thread starts: dispatch clears it at its end, and a store made after that would
  // leave BUSY true for good.
  capture.BUSY.store(true, std::memory_order_release);
  // A copy thread that cannot start must not leave the capture blocked for the rest of the run.
  if (!platform.start_thread([&platform, &capture] { dispatch(platform, capture); }))
    capture.BUSY.store(false, std::memory_order_release);
}

std::optional<bool> control_state(Capture& capture) {
  auto held = capture.STATE.with([](std::optional<State>& state) -> std::optional<bool> {
    if (!state) return std::nullopt;
    return state->control_down;
  });
  // Flattens two cases into one empty answer: no access to the record, and no record yet.
  return held ? *held : std::nullopt;
}

void dispatch(CapturePlatform& platform, Capture& capture) {
  if (wait_for_release(platform, capture)) {
    platform.sleep(kSettle);
    auto text = copy_selection(platform);
    if (text) {
      // The callback runs on this thread with BUSY still set, so a slow one holds off the next
      // capture.
      if (TextCallback* on_text = capture.ON_TEXT.get(); on_text && *on_text) (*on_text)(*text);
    }
  }
  // Also reached when Control was never let go, so BUSY is cleared on that path too.
  platform.sleep(kFinalPause);
  capture.BUSY.store(false, std::memory_order_release);
}

}  // namespace tessoru_platform::capture
