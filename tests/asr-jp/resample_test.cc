/*
 * Checks the resampler to 16 kHz from the filter outwards. The filter's factors, widths and taps
 * are held against a separate double-precision formula; the whole-track output is then held, bit
 * for bit, against a plain evaluation of the sum that borrows the same taps; and the streaming
 * output is held, bit for bit, against the whole track. A wrong tap therefore shows in the filter
 * and tone tests, not in the bitwise ones, which see only indexing, edges and summing.
 */
#include "asr-jp/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>

namespace tessoru_asr_jp::decode {
namespace {

// The resampling formula written out literally: every tap reads its clamped input index.
std::vector<float> reference(std::span<const float> x, std::uint32_t rate) {
  const PolyphaseFilter f(rate);
  std::vector<float> out(f.output_length(x.size()));
  for (std::uint64_t k = 0; k < out.size(); ++k) {
    // The output position in steps of 1/up of an input sample, kept in integers so that it does
    // not drift. At 44.1 kHz output 1 stands at 441/160: i = 2 and p = 441 - 320 = 121, which is
    // input position 2.75625.
    const std::uint64_t position = k * f.down();
    const std::uint64_t i = position / f.up();
    const auto p = static_cast<std::uint32_t>(position - i * f.up());
    float acc = 0.0f;
    for (std::uint32_t j = 0; j < f.taps(); ++j) {
      // Signed, because the window reaches back before the first sample: at 48 kHz output 0 starts
      // at index -48, which the clamp turns into 0. The edge samples are thus repeated outwards.
      const std::int64_t at = std::clamp<std::int64_t>(static_cast<std::int64_t>(i + j) - f.half(),
                                                       0, static_cast<std::int64_t>(x.size()) - 1);
      // Summed in tap order in a float, since the results are compared by their bits and another
      // order or a wider sum could round differently.
      acc += f.phase(p)[j] * x[static_cast<std::size_t>(at)];
    }
    out[k] = acc;
  }
  return out;
}

std::vector<float> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> x(n);
  for (float& v : x) v = d(rng);
  return x;
}

// Stricter than ==, as 0.0 and -0.0 differ. The empty case is answered first because data() of an
// empty vector may be null, which memcmp does not accept.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

TEST(PolyphaseFilter, FactorsAndLengthsFollowTheRate) {
  struct Case {
    std::uint32_t rate, up, down, half;
  };
  // half is 16 * max(down / up, 1) rounded up: 44.1 kHz gives 16 * 2.75625 = 44.1, so 45, while 8
  // kHz stays at 16 because its ratio of 0.5 is raised to 1.
  for (const Case c : {Case{48000, 1, 3, 48}, Case{44100, 160, 441, 45}, Case{22050, 320, 441, 23},
                       Case{8000, 2, 1, 16}}) {
    const PolyphaseFilter f(c.rate);
    EXPECT_EQ(f.up(), c.up) << c.rate;
    EXPECT_EQ(f.down(), c.down) << c.rate;
    EXPECT_EQ(f.half(), c.half) << c.rate;
    EXPECT_EQ(f.taps(), 2 * c.half + 1) << c.rate;
  }
  struct Length {
    std::uint32_t rate;
    std::size_t in, out;
  };
  // The length is in * up / down rounded down: two samples at 48 kHz give none, five at 8 kHz give
  // ten.
  for (const Length c :
       {Length{48000, 48000, 16000}, Length{44100, 44100, 16000}, Length{48000, 3, 1},
        Length{48000, 2, 0}, Length{8000, 5, 10}, Length{16000, 7, 7}})
    EXPECT_EQ(resample(std::vector<float>(c.in, 0.25f), c.rate).size(), c.out)
        << c.rate << " Hz, " << c.in << " samples";
}

// The taps of one phase from the windowed-sinc formula, in double precision: cutoff 0.475 / ratio
// cycles a sample, Blackman window over K + 1, unit gain at 0 Hz.
std::vector<double> formula_taps(std::uint32_t rate, std::uint32_t phase) {
  const std::uint32_t g = std::gcd(rate, 16000u), up = 16000 / g, down = rate / g;
  const double ratio = std::max(static_cast<double>(down) / up, 1.0);
  // Twice the cutoff. At 48 kHz the ratio is 3, so the cutoff is 0.475 / 3 * 48000 = 7600 Hz.
  const double h = 2 * 0.475 / ratio;
  const int half = static_cast<int>(std::ceil(16 * ratio));
  std::vector<double> taps;
  double sum = 0;
  for (int j = 0; j <= 2 * half; ++j) {
    const double x = j - half - static_cast<double>(phase) / up;
    const double sinc = std::abs(x * h) < 1e-9 ? 1.0 : std::sin(M_PI * x * h) / (M_PI * x * h);
    // Dividing by half + 1 keeps u inside (-1, 1) even for the last phase: at 44.1 kHz the
    // farthest tap is 45 + 159/160 away, over 46.
    const double u = x / (half + 1);
    const double w =
        std::abs(u) >= 1 ? 0.0 : 0.42 + 0.5 * std::cos(M_PI * u) + 0.08 * std::cos(2 * M_PI * u);
    taps.push_back(h * sinc * w);
    sum += taps.back();
  }
  // Each phase is scaled on its own, so that a constant input gives the same value at every output
  // position.
  for (double& t : taps) t /= sum;
  return taps;
}

TEST(PolyphaseFilter, TapsAreTheBlackmanWindowedSinc) {
  for (std::uint32_t rate : {48000u, 44100u, 22050u, 8000u}) {
    const PolyphaseFilter f(rate);
    // First, middle and last phase. At 48 kHz up is 1 and all three are phase 0.
    for (std::uint32_t p : {0u, f.up() / 2, f.up() - 1}) {
      const auto want = formula_taps(rate, p);
      ASSERT_EQ(want.size(), f.taps());
      for (std::uint32_t j = 0; j < f.taps(); ++j)
        ASSERT_NEAR(f.phase(p)[j], want[j], 2e-7) << rate << " Hz, phase " << p << ", tap " << j;
    }
  }
}

// The gain in dB of a unit tone at `hz` through the 48 kHz to 16 kHz path, from the RMS of the
// output away from the ends (a tone above 8 kHz comes out folded below it).
double gain_db(double hz) {
  std::vector<float> x(48000);
  for (std::size_t n = 0; n < x.size(); ++n)
    x[n] = static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(n) / 48000));
  const auto y = resample(x, 48000);
  double sum = 0;
  // Leaves out 200 outputs at each end, where the repeated edge samples bend the tone; the
  // 48-sample half width spans only 16 outputs. Of 16000 outputs 15600 remain, which the mean
  // below must match.
  for (std::size_t k = 200; k + 200 < y.size(); ++k) sum += static_cast<double>(y[k]) * y[k];
  const double rms = std::sqrt(sum / static_cast<double>(y.size() - 400));
  return 20 * std::log10(rms / std::sqrt(0.5));
}

TEST(Resample, TonesNearTheCutoffAndTheStopBand) {
  // The cutoff is 7600 Hz, where a windowed sinc passes half the amplitude; the Blackman window
  // keeps everything from 9.5 kHz up at least 74 dB down.
  EXPECT_NEAR(gain_db(6000), 0.0, 0.1);
  EXPECT_NEAR(gain_db(7000), -0.8, 0.3);
  EXPECT_NEAR(gain_db(7600), -6.0, 0.5);
  EXPECT_NEAR(gain_db(8500), -34.5, 2.0);
  // After resampling these fold below 8 kHz, 10 kHz to 6 kHz for one, so whatever leaks through
  // still counts in the RMS.
  for (double hz : {9500.0, 10000.0, 12000.0, 16000.0, 20000.0, 23000.0})
    EXPECT_LT(gain_db(hz), -74.0) << hz << " Hz";
}

TEST(Resample, ConstantStaysConstant) {
  for (std::uint32_t rate : {8000u, 22050u, 44100u, 48000u}) {
    // Holds from the first output to the last, because the edges repeat the same value and the
    // taps sum to one.
    const auto out = resample(std::vector<float>(rate, 0.6f), rate);
    ASSERT_FALSE(out.empty());
    for (std::size_t k = 0; k < out.size(); ++k)
      ASSERT_NEAR(out[k], 0.6f, 1e-6f) << rate << " Hz, sample " << k;
  }
}

TEST(Resample, WholeTrackIsTheFormula) {
  for (std::uint32_t rate : {48000u, 44100u, 22050u, 8000u, 11025u, 96000u})
    for (std::size_t n : {1u, 2u, 3u, 40u, 97u, 5000u}) {
      const auto x = noise(n, rate + n);
      EXPECT_TRUE(same_bits(resample(x, rate), reference(x, rate))) << rate << " Hz, n = " << n;
    }
}

TEST(StreamingResampler, EqualsTheWholeTrackBitForBit) {
  std::mt19937 rng(7);
  for (std::uint32_t rate : {48000u, 44100u, 22050u, 8000u, 11025u, 96000u, 16000u}) {
    for (int round = 0; round < 3; ++round) {
      const auto x =
          noise(std::uniform_int_distribution<std::size_t>(1, 300000)(rng), rate + round);
      StreamingResampler streaming(rate);
      std::vector<float> out;
      // The first round pushes at most 7 samples at a time, far less than a filter window, so the
      // state must survive many pushes between outputs.
      std::uniform_int_distribution<std::size_t> piece(1, round == 0 ? 7 : 5000);
      for (std::size_t at = 0; at < x.size();) {
        const std::size_t n = std::min(piece(rng), x.size() - at);
        streaming.push(std::span(x).subspan(at, n), out);
        at += n;
      }
      // The last outputs need samples beyond the end, so they can come out only once the end is
      // known.
      streaming.finish(out);
      EXPECT_TRUE(same_bits(out, resample(x, rate))) << rate << " Hz, " << x.size() << " samples";
    }
  }
}

TEST(StreamingResampler, StartsAfreshAfterFinish) {
  const auto a = noise(1000, 1);
  // Three samples at 48 kHz make one output. As 1000 is no multiple of 3, a position or history
  // left over from the first track would change it.
  const auto b = noise(3, 2);
  StreamingResampler streaming(48000);
  std::vector<float> out;
  streaming.push(a, out);
  streaming.finish(out);
  streaming.push(b, out);
  streaming.finish(out);
  auto expected = resample(a, 48000);
  const auto tail = resample(b, 48000);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_TRUE(same_bits(out, expected));
}

}  // namespace
}  // namespace tessoru_asr_jp::decode
