/*
 * Pairs a Control press with the last clean release kept in State. step routes each event:
 * control_release stores the release, control_press uses it up, and another key or modifier
 * discards it.
 */
#include "platform/double_tap.h"

namespace tessoru_platform::capture {
namespace {

bool control_press(State& s, std::uint16_t key, TimePoint now, bool busy) {
  // A press ignored here is not tracked, so its release is not recorded as clean either.
  if (busy || s.control_down) return false;
  s.control_down = true;
  s.control_key = key;
  s.interrupted = false;
  if (!s.last_release || s.last_release->second != key) return false;
  // After a release at 100 ms, a press of the same key at 399 ms pairs and one at 400 ms does not.
  if (since(now, s.last_release->first) >= kTapGap) return false;  // stays for nothing to pair with
  s.last_release.reset();
  // The release is already spent, so a press refused for recent typing cannot be retried by a
  // third one.
  return !s.last_key_down || since(now, *s.last_key_down) >= kQuietBefore;
}

void control_release(State& s, std::uint16_t key, TimePoint now) {
  const bool was_down = s.control_down;
  s.control_down = false;
  if (was_down && !s.interrupted && s.control_key == key) s.last_release = {now, key};
}

}  // namespace

Clock::duration since(TimePoint later, TimePoint earlier) {
  return later > earlier ? later - earlier : Clock::duration::zero();
}

bool step(State& s, const KeyEvent& event, TimePoint now, bool busy) {
  switch (event.kind) {
    case KeyEvent::Kind::kKeyDown:
      s.last_key_down = now;
      s.interrupted = true;
      s.last_release.reset();
      return false;
    case KeyEvent::Kind::kOtherModifier:
      s.interrupted = true;
      s.last_release.reset();
      return false;
    case KeyEvent::Kind::kControlChange:
      if (event.pressed) return control_press(s, event.key_code, now, busy);
      control_release(s, event.key_code, now);
      return false;
  }
  return false;
}

}  // namespace tessoru_platform::capture
