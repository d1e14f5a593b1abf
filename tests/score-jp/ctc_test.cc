#include "score-jp/ctc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "score-jp/score_rows.h"

namespace {

using tessoru_score_jp::ctc_forward_loglik;
using tessoru_score_jp::free_decoding;
using tessoru_score_jp::Posteriors;
using tessoru_test::random_rows;
using tessoru_test::rows_of;
using Ids = std::vector<std::uint64_t>;

constexpr double kMinus = -std::numeric_limits<double>::infinity();

// The CTC collapse of one frame-by-frame path: runs merged, blanks dropped.
Ids collapse(const Ids& path, std::uint64_t blank) {
  Ids out;
  for (std::size_t t = 0; t < path.size(); ++t) {
    if (path[t] != blank && (t == 0 || path[t] != path[t - 1])) out.push_back(path[t]);
  }
  return out;
}

// ln Σ P(path) over every path that collapses to `labels`, by enumerating all V^T paths.
double brute_force(const Posteriors& rows, const Ids& labels, std::uint64_t blank) {
  const std::size_t frames = rows.frames();
  const std::size_t width = rows.width();
  Ids path(frames, 0);
  double total = 0;
  while (true) {
    if (collapse(path, blank) == labels) {
      double lp = 0;
      for (std::size_t t = 0; t < frames; ++t) lp += rows.at(t, path[t]);
      total += std::exp(lp);
    }
    std::size_t t = 0;
    while (t < frames && ++path[t] == width) path[t++] = 0;
    if (t == frames) break;
  }
  return std::log(total);
}

TEST(CtcForward, MatchesTheSumOverEveryPath) {
  const struct {
    Ids labels;
    std::uint64_t blank;
  } cases[] = {
      {{1}, 0},       {{1, 2}, 0}, {{2, 1, 2}, 0}, {{1, 1}, 0},  // a repeat needs a blank between
      {{1, 1, 1}, 0}, {{0, 2}, 1},                               // another blank id
  };
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    const Posteriors rows = random_rows(6, 3, seed);
    for (const auto& c : cases) {
      EXPECT_NEAR(ctc_forward_loglik(rows, c.labels, c.blank), brute_force(rows, c.labels, c.blank),
                  1e-9)
          << "seed " << seed << " labels " << c.labels.size();
    }
  }
}

TEST(CtcForward, EdgeCases) {
  const Posteriors one = rows_of({{-1.5f, -0.25f, -3.0f}});
  // T = 1 and one label: the label's log-probability at frame 0 (the final blank is unreachable).
  EXPECT_DOUBLE_EQ(ctc_forward_loglik(one, Ids{1}, 0), -0.25);
  EXPECT_EQ(ctc_forward_loglik(one, Ids{}, 0), kMinus);      // no labels
  EXPECT_EQ(ctc_forward_loglik(one, Ids{1, 2}, 0), kMinus);  // more labels than frames
  EXPECT_EQ(ctc_forward_loglik(Posteriors(0, 3), Ids{1}, 0), kMinus);

  // Two frames cannot hold a repeated label: it needs a blank frame between its two copies.
  const Posteriors two = rows_of({{-1.0f, -1.0f}, {-1.0f, -1.0f}});
  EXPECT_EQ(ctc_forward_loglik(two, Ids{1, 1}, 0), kMinus);
  EXPECT_DOUBLE_EQ(ctc_forward_loglik(two, Ids{1, 0}, 2), -2.0);
}

TEST(CtcForward, IdsOutsideTheRowsScoreMinusInfinity) {
  const Posteriors rows = random_rows(4, 3, 7);
  EXPECT_EQ(ctc_forward_loglik(rows, Ids{1, 3}, 0), kMinus);
  EXPECT_EQ(ctc_forward_loglik(rows, Ids{1000000}, 0), kMinus);
  // A blank outside the rows leaves only the paths without blanks.
  const Posteriors exact = rows_of({{-1.0f, -2.0f}, {-3.0f, -4.0f}});
  EXPECT_DOUBLE_EQ(ctc_forward_loglik(exact, Ids{0, 1}, 9), -5.0);
}

TEST(FreeDecoding, BestIndexPerFrameRunsMergedBlanksDropped) {
  const float ninf = -std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    std::vector<std::vector<float>> rows;
    Ids decoded;
  } cases[] = {
      {"runs and blanks",
       {{-9, -1, -5}, {-9, -1, -5}, {-1, -9, -5}, {-9, -1, -5}, {-9, -5, -1}},
       {1, 1, 2}},
      {"ties go to the first index", {{-9, -1, -1}}, {1}},
      {"a row of -inf gives index 0 (the blank)", {{ninf, ninf, ninf}, {-9, -9, -1}}, {2}},
      {"NaN is never the best", {{-9, nan, -1}}, {2}},
      {"silence", {{-1, -9, -9}, {-1, -9, -9}}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(free_decoding(rows_of(c.rows), 0), c.decoded) << c.name;
  }
  EXPECT_TRUE(free_decoding(Posteriors(), 0).empty());
}

}  // namespace
