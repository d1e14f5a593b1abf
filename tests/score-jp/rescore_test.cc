/*
 * Follows candidate scores to a verdict. The decision step is tried on hand-made scores first: it
 * weighs the best candidate against its rivals (confidence, margin) and against the free decoding
 * (gap per frame), and abstains when a limit is missed. rescore_rows then derives those scores
 * from rows of log-probabilities and must reach the same kind of outcome. The last test fixes the
 * text printed from the resulting stats.
 */
#include "score-jp/rescore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "score-jp/ctc.h"
#include "score-jp/score_rows.h"

namespace {

using tessoru_core::voice::VoiceVerdict;
using tessoru_score_jp::decide;
using tessoru_score_jp::diagnostic_line;
using tessoru_score_jp::rescore_rows;
using tessoru_test::spelled;
using Ids = std::vector<std::uint64_t>;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Decide, ConfidenceMarginAndGapAgainstTheirLimits) {
  const double confident_4 = 1.0 / (1.0 + std::exp(-4.0));  // ≈ 0.982
  const struct {
    const char* name;
    std::vector<float> scores;
    double free;
    std::size_t frames;
    bool confident;
    std::size_t picked;
    // gap is (free - best) / frames: free -10 and best -12 over 10 frames give 0.2. confidence is
    // the best score's softmax share, and margin its lead over the runner-up. When both scores are
    // -inf that lead is -inf minus -inf, hence the NaN expected for "nothing fits".
    float gap, confidence, margin;
  } cases[] = {
      // Both limits are inclusive: a margin of exactly 4.0 picks.
      {"-10/-14 picks", {-10.0f, -14.0f}, -10.0, 20, true, 0, 0.0f, float(confident_4), 4.0f},
      {"-10/-13.9 abstains on the margin",
       {-10.0f, -13.9f},
       -10.0,
       20,
       false,
       0,
       0.0f,
       float(1.0 / (1.0 + std::exp(-3.9))),
       3.9f},
      {"the best need not be first",
       {-30.0f, -10.0f, -20.0f},
       -10.0,
       10,
       true,
       1,
       0.0f,
       float(1.0 / (1.0 + std::exp(-10.0) + std::exp(-20.0))),
       10.0f},
      {"ties pick the first and abstain", {-10.0f, -10.0f}, -10.0, 10, false, 0, 0.0f, 0.5f, 0.0f},
      // One candidate: confidence 1 and margin +inf, so only the gap decides.
      {"single, within the gap", {-12.0f}, -10.0, 10, true, 0, 0.2f, 1.0f, kInf},
      {"single, beyond the gap", {-20.0f}, -10.0, 10, false, 0, 1.0f, 1.0f, kInf},
      {"gap exactly at the limit passes", {-18.0f}, -10.0, 10, true, 0, 0.8f, 1.0f, kInf},
      // Silence: the free decoding is empty (-inf), the gap -inf passes.
      {"silence", {-10.0f, -30.0f}, -kInf, 50, true, 0, -kInf, 1.0f, 20.0f},
      // Every candidate -inf: gap 999, confidence 0, picked 0.
      {"nothing fits", {-kInf, -kInf}, -5.0, 3, false, 0, 999.0f, 0.0f, kNaN},
      {"no frames: gap 999", {-1.0f}, -1.0, 0, false, 0, 999.0f, 1.0f, kInf},
  };
  for (const auto& c : cases) {
    const auto out = decide(c.scores, c.free, c.frames, 0.8f);
    EXPECT_EQ(!out.verdict.abstained(), c.confident) << c.name;
    EXPECT_EQ(out.stats.picked, c.picked) << c.name;
    EXPECT_EQ(out.stats.frames, c.frames) << c.name;
    EXPECT_NEAR(out.stats.confidence, c.confidence, 1e-6) << c.name;
    // The difference of two equal infinities is NaN, so a tolerance cannot judge an infinite gap;
    // it is compared for equality.
    if (std::isfinite(c.gap)) {
      EXPECT_NEAR(out.stats.gap, c.gap, 1e-6) << c.name;
    } else {
      EXPECT_EQ(out.stats.gap, c.gap) << c.name;
    }
    // NaN does not equal itself, so a NaN margin needs its own test.
    if (std::isnan(c.margin)) {
      EXPECT_TRUE(std::isnan(out.stats.margin)) << c.name;
    } else {
      EXPECT_FLOAT_EQ(out.stats.margin, c.margin) << c.name;
    }
    if (c.confident) {
      EXPECT_EQ(out.verdict, VoiceVerdict::confident(c.picked, out.stats.confidence)) << c.name;
    }
  }
}

TEST(Decide, NaNGapPassesNaNConfidenceOrMarginAbstains) {
  // free NaN gives a NaN gap: it passes the gap test, the decision rests on the rest.
  EXPECT_FALSE(decide(std::vector<float>{-1.0f}, std::nan(""), 10, 0.8f).verdict.abstained());
  // A NaN score makes the confidence and the margin NaN.
  const auto out = decide(std::vector<float>{-1.0f, kNaN}, -1.0, 10, 0.8f);
  EXPECT_TRUE(out.verdict.abstained());
  EXPECT_TRUE(std::isnan(out.stats.margin));
  // The gap limit comes from the model.
  EXPECT_TRUE(decide(std::vector<float>{-20.0f}, -10.0, 10, 0.5f).verdict.abstained());
  // The gap is (-10 + 20) / 10 = 1.0: over a limit of 0.5, but let through by a limit of 1.0,
  // which is inclusive.
  EXPECT_FALSE(decide(std::vector<float>{-20.0f}, -10.0, 10, 1.0f).verdict.abstained());
}

TEST(RescoreRows, TheSpokenCandidateWinsOverOneThatDiffersInOneCharacter) {
  // Frames spell 1 2 3 with blanks (0) between.
  const auto rows = spelled({0, 1, 0, 2, 2, 0, 3, 0}, 5);
  // The third candidate has nine labels for eight frames, so no path fits it; it must lose without
  // disturbing the other two.
  const std::vector<Ids> candidates{{1, 4, 3}, {1, 2, 3}, {1, 2, 3, 3, 3, 3, 3, 3, 3}};
  const auto out = rescore_rows(rows, candidates, 0, 0.8f);
  EXPECT_EQ(out.verdict, VoiceVerdict::confident(1, out.stats.confidence));
  EXPECT_GT(out.stats.confidence, 0.99f);
  EXPECT_NEAR(out.stats.gap, 0.0f, 1e-6);  // the free decoding is the candidate itself
  // The rival has no 2, so at both frames that spell it the rival pays -8 where the spoken
  // candidate pays -0.01.
  EXPECT_GT(out.stats.margin, 7.0f);
}

TEST(RescoreRows, ACandidateLongerThanTheRecordingAbstainsWithGap999) {
  const auto rows = spelled({0, 1, 0}, 3);
  // A label takes at least one frame, so four labels cannot fit into three and the score is -inf.
  const std::vector<Ids> candidates{{1, 2, 1, 2}};
  const auto out = rescore_rows(rows, candidates, 0, 0.8f);
  EXPECT_TRUE(out.verdict.abstained());
  EXPECT_EQ(out.stats.gap, 999.0f);
  EXPECT_EQ(out.stats.confidence, 0.0f);
}

TEST(DiagnosticLine, TwoDecimalsAndThePickedIndex) {
  // 0.125 is exact in binary and therefore a true tie between 0.12 and 0.13; the formatting rounds
  // it to the even digit.
  tessoru_score_jp::RescoreStats stats{120, 0.125f, 0.98201f, 4.0f, 1};
  EXPECT_EQ(diagnostic_line(stats),
            "[score-jp] frames=120 gap=0.12 conf=0.98 margin=4.00 picked=1\n");
  stats = {3, 999.0f, 0.0f, kInf, 0};
  EXPECT_EQ(diagnostic_line(stats),
            "[score-jp] frames=3 gap=999.00 conf=0.00 margin=inf picked=0\n");
}

}  // namespace
