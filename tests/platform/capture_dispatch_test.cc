// The copy thread over the fake platform: the clipboard round trip, the selection read, failures.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/capture_test_util.h"

namespace {

using tessoru_platform::capture::control_state;
using tessoru_platform::capture::dispatch;

// A double tap at 0..150, released at once.
void double_tap(tessoru_test::CaptureRun& run) {
  run.platform.tap(0, 50);
  run.platform.tap(100, 150);
}

// One clipboard round trip: what the clipboard holds beforehand, what the copy yields, and what
// should be found afterwards. std::nullopt means no text at all, which differs from an empty
// string: EmptyClipboardIsNotAbsent expects "" to be written back, while NoEarlierTextKeepsTheCopy
// expects no write.
struct ClipboardCase {
  std::string name;
  std::optional<std::string> before;
  std::optional<std::string> selection;
  std::vector<std::string> texts;
  std::optional<std::string> after;
  std::vector<std::string> writes;
};

class ClipboardTable : public ::testing::TestWithParam<ClipboardCase> {};

TEST_P(ClipboardTable, CopiesAndRestores) {
  const auto& c = GetParam();
  tessoru_test::CaptureRun run;
  run.platform.clipboard = c.before;
  run.platform.selection = c.selection;
  double_tap(run);
  run.run();
  EXPECT_EQ(run.texts, c.texts);
  EXPECT_EQ(run.platform.clipboard, c.after);
  // The copied text is not among the expected writes, only what is put back: {"old"} after a
  // capture over earlier text, and nothing when no text was captured or none was there before.
  EXPECT_EQ(run.platform.clipboard_writes, c.writes);
  // Press, then release. The pair is expected even in rows without a capture, since the copy must
  // be tried before its result is known.
  EXPECT_EQ(run.platform.posted_keys, (std::vector<bool>{true, false}));
  EXPECT_FALSE(run.capture.BUSY.load());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardTable,
    ::testing::Values(
        ClipboardCase{
            "EarlierTextIsRestored", "old", "  本日は晴天\n", {"本日は晴天"}, "old", {"old"}},
        ClipboardCase{"NoEarlierTextKeepsTheCopy",
                      std::nullopt,
                      "本日は晴天",
                      {"本日は晴天"},
                      "本日は晴天",
                      {}},
        ClipboardCase{"EqualTextIsNoCapture", "本日は晴天", "本日は晴天", {}, "本日は晴天", {}},
        ClipboardCase{
            "BlanksAreNothingAndNotRestoredOver", "old", " \n\u3000\t", {}, " \n\u3000\t", {}},
        ClipboardCase{"NothingSelectedIsNothing", "old", std::nullopt, {}, "old", {}},
        ClipboardCase{"EmptyClipboardIsNotAbsent", "", "本日", {"本日"}, "", {""}}),
    [](const auto& info) { return info.param.name; });

TEST(CaptureDispatch, ACopyTooSlowForThePollIsNothing) {
  // The poll lasts 500 ms, so text arriving after 480 ms is still seen and text arriving after 600
  // ms comes too late.
  for (int delay : {480, 600}) {
    tessoru_test::CaptureRun run;
    run.platform.clipboard = "old";
    run.platform.fill_delay_ms = delay;
    double_tap(run);
    run.run();
    EXPECT_EQ(run.texts.size(), delay < 500 ? 1u : 0u) << delay;
  }
}

TEST(CaptureDispatch, UnavailableClipboardOrKeySourceGivesNothingAndClearsBusy) {
  // Each pass breaks exactly one of the two, so neither failure can hide behind the other.
  for (bool clipboard_fails : {true, false}) {
    tessoru_test::CaptureRun run;
    run.platform.clipboard_fails = clipboard_fails;
    run.platform.key_source_fails = !clipboard_fails;
    double_tap(run);
    run.run();
    EXPECT_TRUE(run.texts.empty());
    EXPECT_TRUE(run.platform.posted_keys.empty());
    EXPECT_FALSE(run.capture.BUSY.load());
  }
}

TEST(CaptureDispatch, ASelectionReadingPlatformTouchesNoClipboardAndPostsNoKey) {
  tessoru_test::CaptureRun run;
  run.platform.selection_mode = true;
  run.platform.clipboard = "old";
  run.platform.selection = "  本日は晴天\n";
  double_tap(run);
  run.run();
  EXPECT_EQ(run.texts, std::vector<std::string>{"本日は晴天"});
  EXPECT_TRUE(run.platform.posted_keys.empty());
  EXPECT_TRUE(run.platform.clipboard_writes.empty());
  EXPECT_EQ(run.platform.clipboard, "old");

  tessoru_test::CaptureRun blank;
  blank.platform.selection_mode = true;
  blank.platform.selection = "\n \n";
  double_tap(blank);
  blank.run();
  EXPECT_TRUE(blank.texts.empty());
}

TEST(CaptureDispatch, ACaptureEndsWithItsFinalPauseBeforeBusyClears) {
  tessoru_test::CaptureRun run;
  run.platform.selection = std::nullopt;  // nothing is copied: the poll runs its whole 500 ms
  double_tap(run);
  run.run();
  // Second press at 100, 40 ms settle, two 20 ms key pauses, 500 ms of polling, 250 ms pause.
  EXPECT_GE(run.platform.elapsed_ms(), 100 + 40 + 40 + 500 + 250);
  // The upper bound is 1005 ms against 930 for the lower one: it allows 50 ms more for the release
  // at 150, and 25 ms for the poll to overrun.
  EXPECT_LE(run.platform.elapsed_ms(), 100 + 50 + 40 + 40 + 525 + 250);
}

TEST(CaptureDispatch, AThreadThatCannotStartLeavesTheCaptureFree) {
  tessoru_test::CaptureRun run;
  run.platform.threads_fail = true;
  double_tap(run);
  run.run();
  // If BUSY stayed set, the later double tap would start nothing.
  EXPECT_FALSE(run.capture.BUSY.load());
  // Capture works again once threads start.
  run.platform.threads_fail = false;
  run.platform.tap(3000, 3050);
  run.platform.tap(3100, 3150);
  run.run();
  EXPECT_EQ(run.texts, std::vector<std::string>{"本日は晴天"});
}

TEST(CaptureDispatch, ABrokenStateLockCountsAsReleased) {
  tessoru_test::CaptureRun run;
  // Set by hand because this test calls dispatch() directly and never goes through run_capture().
  run.capture.ON_TEXT.set(std::make_shared<tessoru_platform::capture::TextCallback>(
      [&run](std::string text) { run.texts.push_back(text); }));
  // The exception marks the lock as broken and has to stay inside with(), as nothing here catches
  // it.
  run.capture.STATE.with([](auto&) -> void { throw 1; });
  ASSERT_TRUE(run.capture.STATE.broken());
  EXPECT_EQ(control_state(run.capture), std::nullopt);
  // Set beforehand so that the last check proves dispatch() clears it.
  run.capture.BUSY = true;
  dispatch(run.platform, run.capture);
  EXPECT_EQ(run.texts, std::vector<std::string>{"本日は晴天"});
  EXPECT_FALSE(run.capture.BUSY.load());
}

}  // namespace
