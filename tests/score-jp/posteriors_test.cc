/*
 * Pins down how logits become log-probabilities and how rows are read back. A row keeps its length
 * through log_softmax_row; without a finite maximum its entries become minus infinity, so later
 * scoring sees an impossible frame rather than NaN. Posteriors extends the same convention to
 * reads: an id past the row's width counts as impossible.
 */
#include "score-jp/posteriors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using tessoru_score_jp::log_softmax_row;
using tessoru_score_jp::Posteriors;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(LogSoftmaxRow, ProbabilitiesSumToOneAndShiftDoesNotMatter) {
  const auto y = log_softmax_row(std::vector<float>{1.0f, 2.0f, 3.0f});
  double total = 0;
  for (float v : y) total += std::exp(v);
  EXPECT_NEAR(total, 1.0, 1e-6);
  // 3 - ln(e^1 + e^2 + e^3) = 3 - 3.40760596.
  EXPECT_NEAR(y[2], -0.40760596f, 1e-6);
  // Large logits: the maximum is taken out first, so nothing overflows.
  const auto big = log_softmax_row(std::vector<float>{1001.0f, 1002.0f, 1003.0f});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(big[i], y[i], 1e-4);
}

TEST(LogSoftmaxRow, RowsWithoutAFiniteMaximumAreAllMinusInfinity) {
  const struct {
    const char* name;
    std::vector<float> row;
  } cases[] = {
      {"max +inf", {1.0f, kInf, 0.0f}},
      {"all NaN", {kNaN, kNaN}},
      {"all -inf", {-kInf, -kInf}},
  };
  for (const auto& c : cases) {
    const auto y = log_softmax_row(c.row);
    ASSERT_EQ(y.size(), c.row.size()) << c.name;
    for (float v : y) EXPECT_EQ(v, -kInf) << c.name;
  }
  EXPECT_TRUE(log_softmax_row(std::vector<float>{}).empty());
}

TEST(LogSoftmaxRow, MinusInfinityEntriesStayImpossible) {
  const auto y = log_softmax_row(std::vector<float>{0.0f, -kInf});
  // The impossible entry adds nothing to the sum, so the other holds the whole probability: log 1
  // = 0.
  EXPECT_EQ(y[0], 0.0f);
  EXPECT_EQ(y[1], -kInf);
}

TEST(Posteriors, AnIdOutsideTheRowReadsMinusInfinity) {
  Posteriors rows(2, 3);
  rows.row(1)[2] = -0.5f;
  EXPECT_EQ(rows.at(1, 2), -0.5f);
  EXPECT_EQ(rows.at(1, 3), -kInf);
  // 2^31 would turn negative in a signed 32-bit index and slip past an upper-bound check.
  EXPECT_EQ(rows.at(0, 1u << 31), -kInf);
}

}  // namespace
