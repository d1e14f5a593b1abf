// The built-in configuration and the window-size rules of the main window.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/state/builtin_config.h"
#include "app/sync/sync_triggers.h"
#include "app/window/window_events.h"
#include "shell/capability.h"

namespace {

TEST(BuiltinConfig, IdentityWindowAndPolicy) {
  const auto& c = tessoru::builtin_config();
  EXPECT_EQ(c.product_name, "tessoru");
  EXPECT_EQ(c.identifier, "com.tessoru.app");
  EXPECT_EQ(c.version_text, "0.5.6");
  // The text and the three numbers are checked separately, so a version change has to be made in
  // both expectations.
  EXPECT_EQ(c.version.major, 0u);
  EXPECT_EQ(c.version.minor, 5u);
  EXPECT_EQ(c.version.patch, 6u);
  // ASSERT stops the test here, because front() on an empty list is undefined.
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "tessoru");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(1000, 800));
  EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(760, 560));
  // The text is compared as a whole, directive order included. The page tests also rely on that
  // order: default-src comes first and script-src last.
  EXPECT_EQ(c.content_policy,
            "default-src 'self'; connect-src 'self' tessoru-ipc: tessoru-ipc://localhost; "
            "worker-src 'self' blob:; "
            "img-src 'self' blob: data:; media-src 'self' blob: data: http://127.0.0.1:*; "
            "style-src 'self' 'unsafe-inline'; script-src 'self'");
  EXPECT_EQ(c.bundle_icons.front(), "icons/32x32.png");
  // No update server is configured in this build: no endpoint, and exactly the two members.
  EXPECT_EQ(c.updater.to_json().dump(), R"({"endpoints":[],"pubkey":""})");
}

TEST(BuiltinConfig, CapabilityGrantsListeningAndQueriesToMainAndPermOnly) {
  const auto cap = tessoru::builtin_config().capabilities.front().shell();
  for (std::string_view label : {"main", "perm"}) {
    EXPECT_TRUE(tessoru_shell::allows(cap, "shell|event.listen", label, true)) << label;
    EXPECT_TRUE(tessoru_shell::allows(cap, "shell|window.inner_size", label, true)) << label;
    // Commands that change a window or the application are refused even to the two listed windows,
    // which may only listen and ask.
    for (std::string_view change :
         {"shell|window.set_title", "shell|window.set_size", "shell|window.close",
          "shell|window.hide", "shell|window.show", "shell|app.hide"}) {
      EXPECT_FALSE(tessoru_shell::allows(cap, change, label, true)) << change;
    }
  }
  // Labels must match in full and in case: a shortened, lengthened or capitalised "main" gets
  // nothing.
  for (std::string_view label : {"other", "mai", "main2", "Main", ""}) {
    EXPECT_FALSE(tessoru_shell::allows(cap, "shell|event.listen", label, true)) << label;
  }
  // With the last argument false, even main loses the command it was granted above.
  EXPECT_FALSE(tessoru_shell::allows(cap, "shell|event.listen", "main", false));
  // A grant with a mistyped name would match no command and go unnoticed, so each one must name a
  // built-in command.
  for (const auto& granted : cap.permissions)
    EXPECT_TRUE(tessoru_shell::is_builtin_command(granted)) << granted;
}

TEST(SemanticVersion, ParsesOnlyThreeNumbers) {
  EXPECT_TRUE(tessoru::parse_semantic_version("10.0.1"));
  // Too few or too many parts, letters, a leading zero and surrounding blanks are all refused. The
  // zero in "10.0.1" is fine because it stands alone.
  for (std::string_view bad : {"0.5", "0.5.6.1", "0.5.x", "v0.5.6", "01.2.3", " 0.5.6", "0.5.6 "}) {
    EXPECT_FALSE(tessoru::parse_semantic_version(bad)) << bad;
  }
}

TEST(WindowSize, StoredValuesWithinTheLimitsAreApplied) {
  using tessoru::parse_window_size;
  // std::get throws if the text parsed to Maximized, so this helper is for plain sizes only.
  auto size = [](std::string_view v) {
    return std::get<std::pair<double, double>>(*parse_window_size(v));
  };
  EXPECT_EQ(size("1280x800"), std::pair(1280.0, 800.0));
  // The lower limits are the minimum window size of the built-in configuration and are themselves
  // allowed.
  EXPECT_EQ(size("760x560"), std::pair(760.0, 560.0));
  // Fractions are kept, and the upper limit lies above 9999.5 but does not admit 10000.
  EXPECT_EQ(size("9999.5x9999"), std::pair(9999.5, 9999.0));
  // An exponent and a plus sign are accepted: 1.28e3 is 1280.
  EXPECT_EQ(size("1.28e3x+800"), std::pair(1280.0, 800.0));
  EXPECT_TRUE(std::holds_alternative<tessoru::Maximized>(*parse_window_size("max")));
  // Each text breaks one rule: just outside a limit, wrong case, a blank, a missing or surplus
  // part, or a number form such as nan, inf or hexadecimal.
  for (std::string_view ignored :
       {"759x800", "1280x559", "10000x800", "1280x10000", "MAX", " 1280x800", "1280X800", "1280x",
        "x800", "1280x800x", "nanx800", "infx800", "1280 x800", "0x1p10x800", ""}) {
    EXPECT_FALSE(parse_window_size(ignored)) << ignored;
  }
}

TEST(WindowSize, SavedValueIsTheLogicalInnerSize) {
  using tessoru::window_size_value;
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(window_size_value(false, 2.0, Size(2560, 1600)), "1280x800");
  // Halves go up: 2561 / 2 = 1280.5 becomes 1281 and 1601 / 2 = 800.5 becomes 801. Rounding to
  // even would give 1280 and 800.
  EXPECT_EQ(window_size_value(false, 2.0, Size(2561, 1601)), "1281x801");
  EXPECT_EQ(window_size_value(false, 1.0, Size(1000, 800)), "1000x800");
  // Maximized wins over any size, and the next line shows that it needs none.
  EXPECT_EQ(window_size_value(true, 2.0, Size(10, 10)), "max");
  EXPECT_EQ(window_size_value(true, 1.0, std::nullopt), "max");
  EXPECT_EQ(window_size_value(false, 0.0, Size(100, 50)), "1000x500");  // factor raised to 0.1
  // A factor that is not a number is treated like one that is too small: 100 / 0.1 = 1000.
  EXPECT_EQ(window_size_value(false, std::nan(""), Size(100, 50)), "1000x500");
  // A side of zero gives nothing to save, the same as an unknown size.
  EXPECT_EQ(window_size_value(false, 1.0, Size(0, 800)), std::nullopt);
  EXPECT_EQ(window_size_value(false, 1.0, std::nullopt), std::nullopt);
}

TEST(FocusSync, SpacedBy120Seconds) {
  // The stamp is shared by the whole process, so the test sets it back before the first call.
  tessoru::LAST_AUTO_SYNC = 0;
  EXPECT_TRUE(tessoru::take_focus_sync_slot(1'000'000));  // the first focus of a run
  EXPECT_FALSE(tessoru::take_focus_sync_slot(1'000'119));
  // Exactly 120 seconds are enough. The refused call a second earlier must not have moved the
  // stamp, or this one would fail.
  EXPECT_TRUE(tessoru::take_focus_sync_slot(1'000'120));
  EXPECT_EQ(tessoru::LAST_AUTO_SYNC.load(), 1'000'120);
}

// Closing hides the window only where the tray can bring it back.
TEST(CloseOutcome, HidesOnlyWithATray) {
  using tessoru::CloseOutcome;
  struct Case {
    bool store;
    std::optional<std::string> action;
    bool tray;
    CloseOutcome want;
  };
  // With a tray, only a stored "exit" ends the application and everything else hides the window.
  // Without one, only a stored "minimize" iconifies and everything else exits. The case without a
  // store shows that its action is not considered.
  const Case cases[] = {
      {true, "exit", true, CloseOutcome::kExit},
      {true, "exit", false, CloseOutcome::kExit},
      {true, "minimize", true, CloseOutcome::kHide},
      {true, std::nullopt, true, CloseOutcome::kHide},
      {false, "exit", true, CloseOutcome::kHide},
      {true, "minimize", false, CloseOutcome::kIconify},
      {true, std::nullopt, false, CloseOutcome::kExit},
      {true, "other", false, CloseOutcome::kExit},
      {false, std::nullopt, false, CloseOutcome::kExit},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tessoru::close_outcome(c.store, c.action, c.tray), c.want)
        << c.store << " " << c.action.value_or("(none)") << " " << c.tray;
  }
}

}  // namespace
