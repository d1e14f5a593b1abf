#pragma once
// What a key event of the X server means to the double tap, told by its keysym.

#include <optional>

#include "platform/double_tap.h"

namespace tessoru_platform::capture {

// Control_L and Control_R are the Control changes; any other modifier key, pressed or released, is
// another modifier; any other press is a key down; other releases mean nothing (no value).
std::optional<KeyEvent> classify_x11_key(unsigned long keysym, bool pressed);

}  // namespace tessoru_platform::capture
