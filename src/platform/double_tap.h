#pragma once
// Recognising a double tap of one Control key in the stream of keyboard events: a pure step over
// the tap record, so that every timing rule can be checked on a virtual clock.

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace tessoru_platform::capture {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// Key codes of the two Control keys (the codes of the macOS keyboard, which the back ends map to).
inline constexpr std::uint16_t kLeftControl = 59;
inline constexpr std::uint16_t kRightControl = 62;

// The second press must follow the first release by less than this.
inline constexpr std::chrono::milliseconds kTapGap{300};
// No key may have gone down within this before the second press (typing is not a tap).
inline constexpr std::chrono::milliseconds kQuietBefore{1200};

// One keyboard event as the listener classifies it.
struct KeyEvent {
  enum class Kind : std::uint8_t {
    kKeyDown,        // any key that is not a modifier went down
    kOtherModifier,  // a modifier other than Control was pressed or released
    kControlChange,  // a Control key was pressed or released
  };
  Kind kind = Kind::kKeyDown;
  std::uint16_t key_code = 0;  // kLeftControl or kRightControl for a Control change
  bool pressed = false;        // Control change: pressed (true) or released
  bool own = false;            // posted by this process
  // When the event happened, as the listener's source tells it; nothing means "when it arrives".
  std::optional<TimePoint> at;

  static KeyEvent key_down(bool own = false) { return make(Kind::kKeyDown, 0, true, own); }
  static KeyEvent other_modifier(bool pressed = true, bool own = false) {
    return make(Kind::kOtherModifier, 0, pressed, own);
  }
  static KeyEvent control(std::uint16_t code, bool pressed, bool own = false) {
    return make(Kind::kControlChange, code, pressed, own);
  }

 private:
  static KeyEvent make(Kind kind, std::uint16_t code, bool pressed, bool own) {
    KeyEvent e;
    e.kind = kind;
    e.key_code = code;
    e.pressed = pressed;
    e.own = own;
    return e;
  }
};

// The double-tap record.
struct State {
  std::optional<std::pair<TimePoint, std::uint16_t>> last_release;  // last clean Control release
  std::optional<TimePoint> last_key_down;
  bool control_down = false;  // a Control press is being tracked
  std::uint16_t control_key = 0;
  bool interrupted = false;  // another key or modifier moved since the tracked press
};

// `later - earlier`, or zero when `later` is not later.
Clock::duration since(TimePoint later, TimePoint earlier);

// Applies one (not own) event seen at `now`; `busy` says a capture is running. Answers true when
// the event is the second press of an accepted double tap.
bool step(State& state, const KeyEvent& event, TimePoint now, bool busy);

}  // namespace tessoru_platform::capture
