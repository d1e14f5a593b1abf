// The double tap on a virtual clock, through the whole capture over the fake platform.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/capture_test_util.h"

namespace {

using tessoru_platform::capture::FakeCapturePlatform;
using tessoru_platform::capture::KeyEvent;
using tessoru_platform::capture::kLeftControl;
using tessoru_platform::capture::kRightControl;

// One scripted key sequence and the number of captures it should lead to. The script is called
// before the capture runs, so it lays down its timed events in advance and does not react to
// anything.
struct TapCase {
  std::string name;
  std::function<void(FakeCapturePlatform&)> script;
  int captures;
};

class DoubleTapTable : public ::testing::TestWithParam<TapCase> {};

TEST_P(DoubleTapTable, FiresOnlyWhenTheRulesHold) {
  tessoru_test::CaptureRun run;
  run.platform.clipboard = "old";  // restored after each capture, so a second one sees a change
  GetParam().script(run.platform);
  run.run();
  EXPECT_EQ(static_cast<int>(run.texts.size()), GetParam().captures);
  // Checked beside the texts because a thread can start and still hand over nothing, as when
  // Control is held too long. Here a rejected sequence must not even start one.
  EXPECT_EQ(run.platform.threads_started, GetParam().captures);
  EXPECT_FALSE(run.capture.BUSY.load());
}

// The first tap is pressed at 0 and released at 50 unless a case says otherwise.
INSTANTIATE_TEST_SUITE_P(Rules, DoubleTapTable,
                         ::testing::Values(TapCase{"Gap299Fires",
                                                   [](auto& p) {
                                                     // The gap runs from the first release to the second
                                                     // press: 349 - 50 = 299 ms, just under the limit of
                                                     // 300.
                                                     p.tap(0, 50);
                                                     p.tap(349, 380);
                                                   },
                                                   1},
                                           TapCase{"Gap300DoesNot",
                                                   [](auto& p) {
                                                     // Here the gap is 350 - 50 = 300 ms, so the limit
                                                     // itself is already too long.
                                                     p.tap(0, 50);
                                                     p.tap(350, 380);
                                                   },
                                                   0},
                                           TapCase{"KeyDown1199BeforeBlocks",
                                                   [](auto& p) {
                                                     // An ordinary key must lie at least 1200 ms before
                                                     // the second press. This one is 1199 ms before it,
                                                     // while the gap between the taps, 1199 - 1050 = 149
                                                     // ms, would be fine.
                                                     p.key_down(0);
                                                     p.tap(1000, 1050);
                                                     p.tap(1199, 1230);
                                                   },
                                                   0},
                                           TapCase{"KeyDown1200BeforeFires",
                                                   [](auto& p) {
                                                     // Same sequence with the second press 1 ms later:
                                                     // 1200 - 0 = 1200 ms of quiet is enough. The first
                                                     // tap may fall inside that time, as it does here at
                                                     // 1000.
                                                     p.key_down(0);
                                                     p.tap(1000, 1050);
                                                     p.tap(1200, 1230);
                                                   },
                                                   1},
                                           TapCase{"LeftThenRightDoesNot",
                                                   [](auto& p) {
                                                     // The gap is only 50 ms, so the differing sides are
                                                     // the sole reason for no capture; the next case
                                                     // shows that the right key works when used twice.
                                                     p.tap(0, 50, kLeftControl);
                                                     p.tap(100, 150, kRightControl);
                                                   },
                                                   0},
                                           TapCase{"RightTwiceFires",
                                                   [](auto& p) {
                                                     p.tap(0, 50, kRightControl);
                                                     p.tap(100, 150, kRightControl);
                                                   },
                                                   1},
                                           TapCase{"CopyChordWhileHeldDoesNot",
                                                   [](auto& p) {
                                                     // Control goes down, another key follows at 20, and
                                                     // Control is released at 50, as in a copy shortcut.
                                                     // The key is also just 80 ms before the press at
                                                     // 100, well inside the 1200 ms of quiet.
                                                     p.control(0, true);
                                                     p.key_down(20);
                                                     p.control(50, false);
                                                     p.tap(100, 150);
                                                   },
                                                   0},
                                           TapCase{"OtherModifierBetweenDoesNot",
                                                   [](auto& p) {
                                                     p.tap(0, 50);
                                                     // The modifier comes after the first release and
                                                     // before the second press, so it breaks the pair
                                                     // although the taps are 50 ms apart.
                                                     p.other_modifier(70);
                                                     p.tap(100, 150);
                                                   },
                                                   0},
                                           TapCase{"ShiftWhileHeldDoesNot",
                                                   [](auto& p) {
                                                     p.control(0, true);
                                                     // Here the modifier falls inside the first hold,
                                                     // which keeps that release from counting as the end
                                                     // of a plain tap.
                                                     p.other_modifier(20);
                                                     p.control(50, false);
                                                     p.tap(100, 150);
                                                   },
                                                   0},
                                           TapCase{"OwnEventsChangeNothing",
                                                   [](auto& p) {
                                                     p.tap(0, 50);
                                                     // The last true marks this event, and the two after
                                                     // it, as the program's own. An unmarked key at 60
                                                     // would break the 1200 ms of quiet, and an unmarked
                                                     // right Control press at 80 would come between the
                                                     // two left taps.
                                                     p.at(60, KeyEvent::key_down(true));
                                                     p.at(70, KeyEvent::other_modifier(true, true));
                                                     p.control(80, true, kRightControl, true);
                                                     p.tap(100, 150);
                                                   },
                                                   1},
                                           TapCase{"OwnControlPressIsNoTap",
                                                   [](auto& p) {
                                                     // The marked press and release look like a first
                                                     // tap, but only the tap at 100 is real, and one tap
                                                     // is not enough.
                                                     p.control(0, true, kLeftControl, true);
                                                     p.control(50, false, kLeftControl, true);
                                                     p.tap(100, 150);
                                                   },
                                                   0},
                                           TapCase{"ThirdTapDuringCaptureStartsNothing",
                                                   [](auto& p) {
                                                     p.tap(0, 50);
                                                     p.tap(100, 150);
                                                     // By timing alone the presses at 200 and 300 would
                                                     // make a second double tap, with a gap of 50 ms.
                                                     // They arrive while the first capture is still busy,
                                                     // so the count stays at 1.
                                                     p.tap(200, 250);
                                                     p.tap(300, 350);
                                                   },
                                                   1},
                                           TapCase{"AfterTheCaptureATapWorksAgain",
                                                   [](auto& p) {
                                                     p.tap(0, 50);
                                                     p.tap(100, 150);
                                                     // By 3000 the first capture, final pause included,
                                                     // is long over, and BUSY is clear again for a second
                                                     // one.
                                                     p.tap(3000, 3050);
                                                     p.tap(3100, 3150);
                                                   },
                                                   2},
                                           TapCase{"ReleasedWithin500msAfterSecondPressCaptures",
                                                   [](auto& p) {
                                                     p.tap(0, 50);
                                                     p.control(100, true);
                                                     // Released 590 - 100 = 490 ms after the second
                                                     // press, inside the 500 ms the copy thread waits for
                                                     // Control to come up.
                                                     p.control(590, false);
                                                   },
                                                   1}),
                         [](const auto& info) { return info.param.name; });

TEST(DoubleTap, ControlHeldPast500msAfterTheSecondPressCancelsWithoutCopying) {
  tessoru_test::CaptureRun run;
  run.platform.clipboard = "old";
  run.platform.tap(0, 50);
  run.platform.control(100, true);
  // Held for 700 - 100 = 600 ms, past the 500 ms limit.
  run.platform.control(700, false);
  run.run();
  // The second press already starts the thread; it is the thread that gives up, before it posts a
  // key or touches the clipboard.
  EXPECT_EQ(run.platform.threads_started, 1);
  EXPECT_TRUE(run.platform.posted_keys.empty());
  EXPECT_EQ(run.platform.clipboard, "old");
  EXPECT_TRUE(run.texts.empty());
  EXPECT_FALSE(run.capture.BUSY.load());
}

TEST(DoubleTap, StepCountsAReleaseOlderThanTheGapAsNothingButKeepsIt) {
  using namespace tessoru_platform::capture;
  State s;
  // An hour past the clock's zero point, so no event time equals a default TimePoint.
  const TimePoint t0 = TimePoint{} + std::chrono::hours(1);
  const auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  const KeyEvent press = KeyEvent::control(kLeftControl, true);
  const KeyEvent release = KeyEvent::control(kLeftControl, false);
  // The last argument says whether a capture is busy, and the result says whether this event
  // starts one.
  EXPECT_FALSE(step(s, press, at(0), false));
  EXPECT_FALSE(step(s, release, at(50), false));
  ASSERT_TRUE(s.last_release);
  // 400 - 50 = 350 ms after the release, too late to pair with it.
  EXPECT_FALSE(step(s, press, at(400), false));
  EXPECT_TRUE(s.last_release);  // left in place
  EXPECT_FALSE(step(s, release, at(420), false));
  // Pairs with the newer release: 500 - 420 = 80 ms. Firing uses that release up, so a further
  // press cannot pair with it again.
  EXPECT_TRUE(step(s, press, at(500), false));
  EXPECT_FALSE(s.last_release);
  // While busy a press changes nothing at all.
  EXPECT_FALSE(step(s, release, at(520), false));
  // Copied so that both fields can be compared after the busy press.
  State before = s;
  EXPECT_FALSE(step(s, press, at(540), true));
  EXPECT_EQ(s.control_down, before.control_down);
  EXPECT_EQ(s.last_release, before.last_release);
}

}  // namespace
