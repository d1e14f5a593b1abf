// Starting the capture: the switch, the trust wait, the listener's failure, the one callback.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/capture_test_util.h"

namespace {

namespace cap = tessoru_platform::capture;

class RunCapture : public ::testing::Test {
 protected:
  // The environment belongs to the whole process, so the last value set must not reach later
  // tests.
  void TearDown() override { unsetenv("TESSORU_CAPTURE"); }
};

TEST_F(RunCapture, OnlyExactlyOffSwitchesItOff) {
  struct Case {
    const char* value;
    bool listens;
  };
  // Only the exact text "off" counts: capitals, a leading space, "0" and an empty value all leave
  // the capture on.
  for (const Case& c : {Case{"off", false}, Case{"OFF", true}, Case{" off", true}, Case{"0", true},
                        Case{"", true}}) {
    setenv("TESSORU_CAPTURE", c.value, 1);
    tessoru_test::CaptureRun run;
    run.run();
    EXPECT_EQ(run.platform.listens, c.listens ? 1 : 0) << "'" << c.value << "'";
    // When switched off, the capture returns before it asks for trust or stores the callback.
    EXPECT_EQ(run.platform.trust_checks.empty(), !c.listens) << "'" << c.value << "'";
    EXPECT_EQ(run.capture.ON_TEXT.filled(), c.listens) << "'" << c.value << "'";
  }
}

TEST_F(RunCapture, TrustArrivingLaterIsWaitedForEveryTwoSeconds) {
  tessoru_test::CaptureRun run;
  run.platform.trust_now = cap::Trust::kNotYet;
  run.platform.trust_later = {{5000, cap::Trust::kTrusted}};
  run.run();
  // Two checks fall at 0, before the first wait. Trust arrives at 5000 but is noticed at 6000, the
  // next check after the one at 4000.
  EXPECT_EQ(run.platform.trust_checks, (std::vector<std::int64_t>{0, 0, 2000, 4000, 6000}));
  EXPECT_EQ(run.platform.notes, (std::vector<std::string>{std::string(cap::kWaitingLine),
                                                          std::string(cap::kGrantedLine)}));
  EXPECT_EQ(run.platform.listens, 1);
}

TEST_F(RunCapture, TrustedFromTheStartSaysNothing) {
  tessoru_test::CaptureRun run;
  run.run();
  EXPECT_TRUE(run.platform.notes.empty());
  // A first check that succeeds leads straight to listening, with no second one.
  EXPECT_EQ(run.platform.trust_checks.size(), 1u);
}

TEST_F(RunCapture, AnUnavailableDesktopSaysSoOnceAndReturns) {
  tessoru_test::CaptureRun run;
  run.platform.trust_now = cap::Trust::kUnavailable;
  run.run();
  EXPECT_EQ(run.platform.notes, std::vector<std::string>{std::string(cap::kUnavailableLine)});
  EXPECT_EQ(run.platform.listens, 0);
}

TEST_F(RunCapture, AListenerThatCannotBeSetUpIsReported) {
  tessoru_test::CaptureRun run;
  run.platform.listen_fails = true;
  run.run();
  EXPECT_EQ(run.platform.notes, std::vector<std::string>{std::string(cap::kListenFailedLine)});
}

TEST_F(RunCapture, TheFirstCallbackStays) {
  tessoru_test::CaptureRun run;
  std::vector<std::string> second;
  run.run();
  // The same capture is started again with another callback; no taps are scripted yet, so neither
  // start has captured anything.
  cap::run_capture(run.platform, run.capture, [&](std::string t) { second.push_back(t); });
  run.platform.tap(0, 50);
  run.platform.tap(100, 150);
  // Feeds the taps to on_event() directly, so the text shows which of the two callbacks the
  // capture kept.
  run.platform.listen([&](const cap::KeyEvent& e) { cap::on_event(run.platform, run.capture, e); });
  EXPECT_EQ(run.texts, std::vector<std::string>{"本日は晴天"});
  EXPECT_TRUE(second.empty());
}

}  // namespace
