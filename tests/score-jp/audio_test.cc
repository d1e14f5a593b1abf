/*
 * Checks the steps that turn recorded 16-bit samples into model input: linear resampling, scaling
 * to floats and normalization. resample_linear is tested first for output length and then for
 * values. prepare_recording is tested for scaling and resampling together, and normalize_waveform,
 * which works in place, on its own.
 */
#include "score-jp/audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using tessoru_core::voice::Recording;
using tessoru_score_jp::normalize_waveform;
using tessoru_score_jp::prepare_recording;
using tessoru_score_jp::resample_linear;

// Each sample equals its index, so a resampled value directly shows the source position it was
// read from.
std::vector<float> ramp(std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(i);
  return x;
}

TEST(ResampleLinear, LengthsAndUntouchedCases) {
  const struct {
    std::size_t n;
    std::uint32_t from, to;
    std::size_t length;
  } cases[] = {
      {3000, 48000, 16000, 1000},  // round(n / 3)
      {1001, 48000, 16000, 334},   // 333.67 rounds up
      {1000, 48000, 16000, 333},   // 333.33 rounds down
      {3, 2, 1, 2},                // 1.5 rounds half away from zero
      {100, 8000, 16000, 200},
      {100, 16000, 16000, 100},  // the model's rate: not touched
      {100, 0, 16000, 100},      // no source rate: not touched
      {0, 48000, 16000, 0},      // empty stays empty
      {100, 16000, 0, 0},
  };
  for (const auto& c : cases) {
    const auto x = ramp(c.n);
    const auto y = resample_linear(x, c.from, c.to);
    EXPECT_EQ(y.size(), c.length) << c.n << " " << c.from << "→" << c.to;
    // Equal rates or a missing source rate must return the very same samples, not just the same
    // number of them.
    if (c.from == c.to || c.from == 0) {
      EXPECT_EQ(y, x);
    }
  }
}

TEST(ResampleLinear, InterpolatesBetweenNeighboursAndHoldsTheLastSample) {
  const std::vector<float> x{0.0f, 1.0f, 3.0f};
  // Upsampling by 2: positions 0, 0.5, 1, 1.5, 2, 2.5 (past the end the last sample repeats).
  EXPECT_EQ(resample_linear(x, 1, 2), (std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f, 3.0f, 3.0f}));
  // Downsampling 48 kHz → 16 kHz takes every third sample of a ramp.
  const auto y = resample_linear(ramp(9), 48000, 16000);
  // The step is 48000 / 16000 = 3, so the positions 0, 3 and 6 fall on whole samples and nothing
  // is interpolated.
  EXPECT_EQ(y, (std::vector<float>{0.0f, 3.0f, 6.0f}));
}

TEST(PrepareRecording, ScalesBy2ToTheMinus15AndResamplesToTheModelRate) {
  const Recording at_rate{{-32768, 0, 16384, 32767}, 16000};
  // Exact comparison works because dividing by a power of two loses nothing in a float. The
  // largest sample, 32767, stays just below 1.
  EXPECT_EQ(prepare_recording(at_rate, 16000),
            (std::vector<float>{-1.0f, 0.0f, 0.5f, 32767.0f / 32768.0f}));
  // A constant signal keeps its value under interpolation, so only the length, 4800 / 3 = 1600,
  // and the scale are tested.
  const Recording high{std::vector<std::int16_t>(4800, 1000), 48000};
  const auto y = prepare_recording(high, 16000);
  ASSERT_EQ(y.size(), 1600u);
  EXPECT_FLOAT_EQ(y[0], 1000.0f / 32768.0f);
  EXPECT_TRUE(prepare_recording(Recording{{}, 48000}, 16000).empty());
}

TEST(NormalizeWaveform, ZeroMeanUnitVarianceAndSilenceStaysSilent) {
  std::vector<float> x{1.0f, 2.0f, 3.0f, 4.0f};
  normalize_waveform(x);
  double mean = 0, var = 0;
  for (float v : x) mean += v;
  mean /= 4;
  for (float v : x) var += (v - mean) * (v - mean);
  EXPECT_NEAR(mean, 0.0, 1e-6);
  // Dividing by 4, not 3, checks the population variance. The input has mean 2.5 and variance
  // 1.25, so 1 becomes about -1.34.
  EXPECT_NEAR(var / 4, 1.0, 1e-5);

  // A constant signal has zero variance. Every sample must come out as 0, not as the NaN that 0 /
  // 0 would give.
  std::vector<float> silence(100, 0.25f);
  normalize_waveform(silence);
  for (float v : silence) EXPECT_EQ(v, 0.0f);
  std::vector<float> empty;
  normalize_waveform(empty);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
