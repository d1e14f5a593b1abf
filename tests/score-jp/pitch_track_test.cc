#include "score-jp/pitch_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "score-jp/tone.h"

namespace {

using tessoru_score_jp::pitch_frames;
using tessoru_test::tone;

TEST(PitchFrames, APureToneReadsAsItsFrequencyInEveryFrame) {
  for (double hz : {100.0, 200.0, 333.0}) {
    const auto pitches = pitch_frames(tone(hz, 16000), 16000);
    ASSERT_EQ(pitches.size(), (16000 - 1024) / 320 + 1u);
    for (float f : pitches) EXPECT_NEAR(f, hz, hz * 0.005) << hz;
  }
  // At another model rate the period range moves with it.
  for (float f : pitch_frames(tone(200, 8000, 8000), 8000)) EXPECT_NEAR(f, 200.0f, 1.0f);
}

TEST(PitchFrames, FrameCountFromTheWindowAndTheHop) {
  const struct {
    std::size_t samples, frames;
  } cases[] = {{1023, 0}, {1024, 1}, {1343, 1}, {1344, 2}, {1664, 3}, {0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(pitch_frames(tone(200, c.samples), 16000).size(), c.frames) << c.samples;
  }
}

TEST(PitchFrames, SilenceAndNoiseFreeFlatSignalsAreUnvoiced) {
  // Silence: every d' is 1 (the cumulative sum is 0), no dip, the minimum above 0.3.
  for (float f : pitch_frames(std::vector<float>(4000, 0.0f), 16000)) EXPECT_EQ(f, 0.0f);
  for (float f : pitch_frames(std::vector<float>(4000, 0.3f), 16000)) EXPECT_EQ(f, 0.0f);
}

TEST(PitchFrames, AnOctaveDipAboveTheThresholdIsPassedOver) {
  // 200 Hz with some 100 Hz beneath: the normalised difference dips at the 200 Hz period (80
  // samples) and reaches 0 at the 100 Hz period (160). The 80-sample dip (d' computed with numpy
  // for each mix) counts only below 0.15.
  const struct {
    double under;  // amplitude of the 100 Hz part
    double dip;    // d'(80)
    double pitch;  // Hz
  } cases[] = {{0.20, 0.075, 200}, {0.30, 0.160, 100}, {0.40, 0.268, 100}, {0.45, 0.328, 100}};
  for (const auto& c : cases) {
    std::vector<float> x(4000);
    for (std::size_t n = 0; n < x.size(); ++n) {
      const double t = static_cast<double>(n) / 16000;
      x[n] =
          static_cast<float>(std::sin(2 * M_PI * 200 * t) + c.under * std::sin(2 * M_PI * 100 * t));
    }
    for (float f : pitch_frames(x, 16000)) EXPECT_NEAR(f, c.pitch, 0.5) << "d'(80) " << c.dip;
  }
}

TEST(PitchFrames, TonesOutsideTheSearchRangeAreNotReadAsIfInside) {
  // 50 Hz has its period (320 samples) beyond τmax = 229: whatever is found lies within the range.
  for (float f : pitch_frames(tone(50, 4000), 16000)) {
    if (f > 0) {
      EXPECT_GE(f, 16000.0f / 229.5f);
      EXPECT_LE(f, 400.5f);
    }
  }
}

TEST(PitchFrames, RatesWithoutAPeriodRangeGiveNoFrames) {
  EXPECT_TRUE(pitch_frames(tone(200, 4000), 0).empty());
  EXPECT_TRUE(pitch_frames(tone(200, 4000), 399).empty());     // τmin = 0
  EXPECT_TRUE(pitch_frames(tone(200, 4000), 409600).empty());  // τmin 1024 > τmax 1023
  EXPECT_EQ(pitch_frames(tone(200, 4000), 400).size(), 10u);   // τmin = 1
}

}  // namespace
