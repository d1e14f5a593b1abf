#include "core/pitch_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

using tessoru_core::pitch::Level;
using tessoru_core::pitch::level_name;
using tessoru_core::pitch::MoraPitch;
using tessoru_core::pitch::relative_levels;

constexpr Level H = Level::high;
constexpr Level M = Level::mid;
constexpr Level L = Level::low;
constexpr Level U = Level::unvoiced;

std::vector<MoraPitch> moras(const std::vector<std::optional<float>>& f0s) {
  std::vector<MoraPitch> out;
  for (const auto& f : f0s) out.push_back({"あ", f});
  return out;
}

// The bounds as the classifier computes them, for a mean of exactly 200.
const float kUpper200 = 200.0f * 1.05f;
const float kLower200 = 200.0f * 0.95f;

TEST(RelativeLevels, Table) {
  const std::optional<float> none;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float above_upper = std::nextafter(kUpper200, 1000.0f);
  const float below_lower = std::nextafter(kLower200, 0.0f);
  const struct {
    const char* name;
    std::vector<std::optional<float>> f0s;
    std::vector<Level> levels;
  } cases[] = {
      {"example", {200, 220, 180, none}, {M, H, L, U}},
      {"empty", {}, {}},
      {"nothing voiced", {none, none, none}, {U, U, U}},
      {"one voiced mora is the mean", {none, 150, none}, {U, M, U}},
      {"all equal", {123.5f, 123.5f, 123.5f}, {M, M, M}},
      {"far apart", {100, 300}, {L, H}},
      // Mean 200 in both (the pair sums to 400 exactly); the 32-bit upper bound lies just below
      // 210, so 210 itself is already high.
      {"on the 32-bit upper bound", {kUpper200, 400.0f - kUpper200}, {M, M}},
      {"one step above it", {above_upper, 400.0f - above_upper}, {H, M}},
      {"on the 32-bit lower bound", {400.0f - kLower200, kLower200}, {H, M}},
      {"one step below it", {400.0f - below_lower, below_lower}, {H, L}},
      // A pitch that is not a number makes the mean one too: every voiced mora is mid.
      {"not a number", {nan, 100, 300, none}, {M, M, M, U}},
  };
  ASSERT_LT(kUpper200, 210.0f);
  for (const auto& c : cases) {
    EXPECT_EQ(relative_levels(moras(c.f0s)), c.levels) << c.name;
  }
}

TEST(RelativeLevels, Names) {
  EXPECT_EQ(level_name(H), "high");
  EXPECT_EQ(level_name(M), "mid");
  EXPECT_EQ(level_name(L), "low");
  EXPECT_EQ(level_name(U), "unvoiced");
}

}  // namespace
