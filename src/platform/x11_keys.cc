/*
 * Sorts a keysym by successive tests, from the most specific to the catch-all.
 */
#include "platform/x11_keys.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace tessoru_platform::capture {

std::optional<KeyEvent> classify_x11_key(unsigned long keysym, bool pressed) {
  if (keysym == XK_Control_L || keysym == XK_Control_R) {
    const auto code = keysym == XK_Control_L ? kLeftControl : kRightControl;
    return KeyEvent::control(code, pressed);
  }
  // This macro also matches both Control keysyms, so the Control test must come first.
  if (IsModifierKey(keysym)) return KeyEvent::other_modifier(pressed);
  if (pressed) return KeyEvent::key_down();
  return std::nullopt;
}

}  // namespace tessoru_platform::capture
