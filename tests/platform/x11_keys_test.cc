// Key classification by keysym, as the X11 listener hands events to the double tap.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "platform/x11_keys.h"

namespace {

using tessoru_platform::capture::classify_x11_key;
using tessoru_platform::capture::KeyEvent;
using Kind = KeyEvent::Kind;

TEST(X11Keys, ClassifiesByKeysym) {
  struct Case {
    unsigned long sym;
    bool pressed;
    std::optional<Kind> kind;
    std::uint16_t code;
  };
  // Both Control keys keep their code on press and release, 59 for the left and 62 for the right,
  // while the other kinds report 0. Releasing an ordinary key such as XK_c gives no event at all,
  // but releasing Alt still does.
  for (const Case& c : {
           Case{XK_Control_L, true, Kind::kControlChange, 59},
           Case{XK_Control_L, false, Kind::kControlChange, 59},
           Case{XK_Control_R, true, Kind::kControlChange, 62},
           Case{XK_Shift_L, true, Kind::kOtherModifier, 0},
           Case{XK_Alt_R, false, Kind::kOtherModifier, 0},
           Case{XK_Super_L, true, Kind::kOtherModifier, 0},
           Case{XK_ISO_Level3_Shift, true, Kind::kOtherModifier, 0},
           Case{XK_c, true, Kind::kKeyDown, 0},
           Case{XK_Return, true, Kind::kKeyDown, 0},
           Case{XK_c, false, std::nullopt, 0},
       }) {
    auto event = classify_x11_key(c.sym, c.pressed);
    ASSERT_EQ(event.has_value(), c.kind.has_value()) << c.sym;
    // Presence has been matched by now, so leaving on an empty event also covers an empty c.kind
    // and makes the dereferences below valid.
    if (!event) continue;
    EXPECT_EQ(event->kind, *c.kind) << c.sym;
    EXPECT_EQ(event->key_code, c.code) << c.sym;
    // The pressed flag is pinned for Control changes alone; for other kinds this test leaves it
    // open.
    if (event->kind == Kind::kControlChange) {
      EXPECT_EQ(event->pressed, c.pressed);
    }
    EXPECT_FALSE(event->own);
  }
}

}  // namespace
