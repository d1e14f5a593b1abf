#include "score-jp/alignment.h"

#include <gtest/gtest.h>

#include <vector>

#include "score-jp/score_rows.h"

namespace {

using tessoru_score_jp::align_labels;
using tessoru_score_jp::LabelSpan;
using tessoru_score_jp::Posteriors;
using tessoru_test::rows_of;
using tessoru_test::spelled;
using Ids = std::vector<std::uint64_t>;
using Spans = std::vector<LabelSpan>;

TEST(AlignLabels, SpansFollowTheFramesThatSpellEachLabel) {
  const struct {
    const char* name;
    Ids frames;
    Ids labels;
    Spans spans;
  } cases[] = {
      {"blank, 1 1, blank, 2, blank", {0, 1, 1, 0, 2, 0}, {1, 2}, {{1, 3}, {4, 5}}},
      {"repeated label needs the blank between", {1, 0, 1}, {1, 1}, {{0, 1}, {2, 3}}},
      // The path ends on the last label when it beats the final blank: its span holds the last
      // frame.
      {"ends on the last label", {0, 1, 2, 2}, {1, 2}, {{1, 2}, {2, 4}}},
      {"one frame, one label", {1}, {1}, {{0, 1}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(align_labels(spelled(c.frames, 3), c.labels, 0), c.spans) << c.name;
  }
}

TEST(AlignLabels, FewerFramesThanLabelsLeavesTheUnreachedAtZeroZero) {
  // Two frames cannot hold three labels: the path visits what it can, the rest stay (0, 0).
  const auto spans = align_labels(spelled({1, 2}, 4), Ids{1, 2, 3}, 0);
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[2], (LabelSpan{0, 0}));
  EXPECT_TRUE(align_labels(Posteriors(0, 4), Ids{1, 2}, 0) == (Spans{{0, 0}, {0, 0}}));
  EXPECT_TRUE(align_labels(spelled({1}, 4), Ids{}, 0).empty());
}

TEST(AlignLabels, TiesKeepTheStateAndTheFinalBlank) {
  // Every entry equal: each step stays where it is unless staying is impossible, and the path
  // ends on the final blank (a tie with the last label is not strictly better).
  const std::vector<std::vector<float>> flat(5, std::vector<float>(3, -1.0f));
  const auto spans = align_labels(rows_of(flat), Ids{1, 2}, 0);
  // Backwards from the final blank at frame 4: staying keeps the blank down to frame 2, the
  // first it can hold after both labels; before it label 2 (reached by the skip) and label 1.
  EXPECT_EQ(spans, (Spans{{0, 1}, {1, 2}}));
}

TEST(AlignLabels, IdsOutsideTheRowsDoNotReadPastThem) {
  // A blank and a label outside a row of 2 read -inf; the alignment still answers a span a label.
  const auto spans = align_labels(spelled({1, 1, 1}, 2), Ids{5, 1}, 9);
  EXPECT_EQ(spans.size(), 2u);
}

}  // namespace
