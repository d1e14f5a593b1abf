#include "score-jp/contour.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using tessoru_core::pitch::MoraPitch;
using tessoru_score_jp::LabelSpan;
using tessoru_score_jp::median_voiced;
using tessoru_score_jp::mora_pitches;

TEST(MedianVoiced, UpperMiddleOfTheVoicedValuesInRange) {
  const std::vector<float> p{0, 130, 100, 0, 120, 110, 0};
  const struct {
    std::size_t first, end;
    std::optional<float> median;
  } cases[] = {
      {0, 7, 120.0f},                               // 100 110 120 130: index 2 of the sorted four
      {1, 3, 130.0f},                               // 100 130: the upper
      {1, 4, 130.0f},        {0, 1, std::nullopt},  // only unvoiced
      {3, 3, std::nullopt},                         // empty range
      {5, 3, std::nullopt},                         // end before first
      {4, 100, 120.0f},       // end past the frames: cut at their count (110 120)
      {9, 12, std::nullopt},  // first past the frames
  };
  for (const auto& c : cases) {
    EXPECT_EQ(median_voiced(p, c.first, c.end), c.median) << c.first << ".." << c.end;
  }
}

TEST(MoraPitches, EachLabelRunsToTheNextLaterStart) {
  const std::vector<float> p{100, 100, 200, 200, 300, 300, 0, 400};
  const std::vector<std::string> labels{"き", "ょ", "う", "か"};
  // ょ starts with き: き runs to the next greater start (う at 4); ょ too. か is never reached:
  // (0, 0), so it runs from 0 to う's start as well. う, the last to start, runs to the last
  // frame: 300 300 (0) 400.
  const std::vector<LabelSpan> spans{{0, 2}, {0, 1}, {4, 6}, {0, 0}};
  const auto out = mora_pitches(labels, spans, p);
  EXPECT_EQ(out, (std::vector<MoraPitch>{
                     {"き", 200.0f}, {"ょ", 200.0f}, {"う", 300.0f}, {"か", 200.0f}}));
}

TEST(MoraPitches, NoPitchFramesLeaveEveryLabelUnvoiced) {
  const std::vector<std::string> labels{"あ", "い"};
  const std::vector<LabelSpan> spans{{0, 1}, {1, 2}};
  EXPECT_EQ(mora_pitches(labels, spans, {}),
            (std::vector<MoraPitch>{{"あ", std::nullopt}, {"い", std::nullopt}}));
  // A label whose start is also the last frame still gets that one frame.
  const std::vector<float> p{0, 150};
  EXPECT_EQ(mora_pitches(labels, spans, p),
            (std::vector<MoraPitch>{{"あ", std::nullopt}, {"い", 150.0f}}));
}

}  // namespace
