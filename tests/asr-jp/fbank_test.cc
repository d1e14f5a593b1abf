/*
 * Checks the log-mel features against a second, slower computation written from the formulas:
 * double-precision window and filter tables, a plain radix-2 transform, and a dense sum over the
 * bins. The tables are first compared on their own, then whole feature matrices on noise and on a
 * tone. Further tests pin the frame count, the log floor for frames without energy, and
 * bit-identical results across threads.
 */
#include "asr-jp/fbank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <thread>

namespace tessoru_asr_jp::fbank {
namespace {

// The natural log of 1.1920929e-7, the smallest energy let through to the log.
constexpr float kFloorLog = -15.942385f;

// The features with the textbook FFT: an iterative in-place radix-2 transform in single
// precision, twiddles advanced by multiplication, as the recipe describes it.
void radix2(std::vector<float>& re, std::vector<float>& im) {
  const std::size_t n = re.size();
  // Bit-reversal reordering; the length must be a power of two. j counts with its bits mirrored:
  // for n = 8 it runs 4, 2, 6, 1, 5, 3, 7. Swapping only when i < j keeps a pair from being
  // swapped back.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  // Each pass joins transforms of length s / 2 into ones of length s.
  for (std::size_t s = 2; s <= n; s <<= 1) {
    const float theta = -2.0f * static_cast<float>(M_PI) / static_cast<float>(s);
    const float wr = std::cos(theta), wi = std::sin(theta);
    for (std::size_t start = 0; start < n; start += s) {
      float tr = 1.0f, ti = 0.0f;
      for (std::size_t k = 0; k < s / 2; ++k) {
        const std::size_t a = start + k, b = a + s / 2;
        const float xr = tr * re[b] - ti * im[b];
        const float xi = tr * im[b] + ti * re[b];
        // b is written first because both results need the old value at a.
        re[b] = re[a] - xr;
        im[b] = im[a] - xi;
        re[a] += xr;
        im[a] += xi;
        // ti still needs the old tr, so the new one waits in next.
        const float next = tr * wr - ti * wi;
        ti = tr * wi + ti * wr;
        tr = next;
      }
    }
  }
}

// The Povey window and the 80 mel filters straight from their formulas, in double precision, as a
// dense 80 × 257 matrix (independent of the code's own tables).
std::vector<double> formula_window() {
  // Dividing by 399 rather than 400 makes the window symmetric, with zeros at both ends.
  std::vector<double> w(400);
  for (std::size_t i = 0; i < 400; ++i)
    w[i] = std::pow(0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / 399), 0.85);
  return w;
}

std::vector<std::vector<double>> formula_filters() {
  const auto mel = [](double f) { return 1127.0 * std::log(1.0 + f / 700.0); };
  // 80 overlapping triangles need 82 evenly spaced mel points, which is 81 steps from 20 Hz to
  // 7600 Hz.
  const double low = mel(20.0), step = (mel(7600.0) - low) / 81;
  std::vector<std::vector<double>> out(80, std::vector<double>(257, 0.0));
  for (std::size_t m = 0; m < 80; ++m) {
    const double left = low + static_cast<double>(m) * step, centre = left + step,
                 right = centre + step;
    for (std::size_t k = 0; k < 256; ++k) {
      // Bins are 16000 / 512 = 31.25 Hz apart. Bin 1 is about 49.2 mel; filter 0 rises from about
      // 31.7 with a step of about 34.0, so its weight there is about 0.51.
      const double b = mel(31.25 * static_cast<double>(k));
      if (left < b && b < right)
        out[m][k] = b <= centre ? (b - left) / (centre - left) : (right - b) / (right - centre);
    }
  }
  return out;
}

std::vector<float> reference(std::span<const float> samples) {
  const auto w = formula_window();
  const auto filters = formula_filters();
  std::vector<float> out;
  for (std::size_t t = 0; t < frame_count(samples.size()); ++t) {
    std::vector<float> x(samples.begin() + t * 160, samples.begin() + t * 160 + 400);
    float sum = 0.0f;
    for (float v : x) sum += v;
    // The mean goes first, then pre-emphasis, then the window; another order would give other
    // features.
    for (float& v : x) v -= sum / 400.0f;
    // Runs downwards so that x[i - 1] is still the unfiltered sample. The first sample has no
    // predecessor and uses itself, which leaves 0.03 of it.
    for (std::size_t i = 399; i > 0; --i) x[i] -= 0.97f * x[i - 1];
    x[0] -= 0.97f * x[0];
    std::vector<float> re(512, 0.0f), im(512, 0.0f);
    for (std::size_t i = 0; i < 400; ++i) re[i] = x[i] * static_cast<float>(w[i]);
    radix2(re, im);
    for (const auto& filter : filters) {
      double e = 0.0;
      for (std::size_t k = 0; k < 257; ++k) e += filter[k] * (re[k] * re[k] + im[k] * im[k]);
      out.push_back(static_cast<float>(std::log(std::max(e, 1.1920929e-7))));
    }
  }
  return out;
}

// Noise whose spectrum the pre-emphasis makes flat (its inverse filter applied to white noise):
// every filter's energy then stands well above single-precision rounding, so that two correct
// transforms agree closely in the log.
std::vector<float> flat_after_preemphasis(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
  std::vector<float> x(n);
  float y = 0.0f;
  // y carries the filter's state from sample to sample. With noise within 0.02 it stays below 0.02
  // / 0.03, about 0.67.
  for (float& v : x) v = y = 0.97f * y + noise(rng);
  return x;
}

TEST(Fbank, FrameCounts) {
  // A frame is 400 samples and the next starts 160 later, so 559 still gives one and 560 gives
  // two; 16000 gives 15600 / 160 + 1 = 98, rounded down.
  for (const auto& [n, frames] : {std::pair<std::size_t, std::size_t>{0, 0},
                                  {399, 0},
                                  {400, 1},
                                  {559, 1},
                                  {560, 2},
                                  {16000, 98}}) {
    const Features f = compute(std::vector<float>(n, 0.1f));
    EXPECT_EQ(f.frames, frames) << n;
    EXPECT_EQ(f.values.size(), frames * kMelBins) << n;
  }
}

TEST(Fbank, ConstantAndSilentFramesTakeTheFloor) {
  // These levels are exact in binary, so subtracting the mean leaves true zeros and the floor can
  // be compared exactly.
  for (float level : {0.0f, 0.5f, -0.25f})
    for (float v : compute(std::vector<float>(1200, level)).values)
      ASSERT_EQ(v, kFloorLog) << level;
  EXPECT_EQ(std::log(kLogFloor), kFloorLog);
}

TEST(Fbank, FiltersCoverTheirBins) {
  const auto& banks = mel_banks();
  ASSERT_EQ(banks.size(), 80u);
  EXPECT_EQ(banks[0].first, 1u);
  EXPECT_EQ(banks[0].weights.size(), 2u);
  // Low filters are narrower than two bins: bin 2 belongs to filters 0 and 1 alike.
  EXPECT_EQ(banks[1].first, 2u);
  EXPECT_EQ(banks[1].weights.size(), 1u);
  EXPECT_EQ(banks[79].first, 228u);
  EXPECT_EQ(banks[79].weights.size(), 16u);  // bins 228 … 243
  std::vector<bool> covered(257, false);
  for (const Bank& bank : banks) {
    EXPECT_FALSE(bank.weights.empty());
    for (std::size_t j = 0; j < bank.weights.size(); ++j) {
      EXPECT_GT(bank.weights[j], 0.0f);
      EXPECT_LE(bank.weights[j], 1.0f);
      covered[bank.first + j] = true;
    }
  }
  // Bin 0 is 0 Hz, below the 20 Hz edge. Bin 243 is 7593.75 Hz, still inside; bin 244 is 7625 Hz,
  // past the 7600 Hz edge.
  EXPECT_FALSE(covered[0]);
  for (std::size_t k = 1; k < 244; ++k) EXPECT_TRUE(covered[k]) << k;
  for (std::size_t k = 244; k < 257; ++k) EXPECT_FALSE(covered[k]) << k;
}

TEST(Fbank, PoveyWindow) {
  const auto& w = povey_window();
  ASSERT_EQ(w.size(), 400u);
  EXPECT_EQ(w[0], 0.0f);
  // The peak falls between samples 199 and 200, so neither is exactly 1.
  EXPECT_NEAR(w[200], 1.0f, 1e-4f);
  // A tolerance of zero asks for the very same single-precision result.
  EXPECT_NEAR(w[100], std::pow(0.5f - 0.5f * std::cos(100 * 0.015747333f), 0.85f), 0.0f);
  const auto formula = formula_window();
  for (std::size_t i = 0; i < 400; ++i) ASSERT_NEAR(w[i], formula[i], 2e-6) << i;
}

TEST(Fbank, FilterWeightsAreTheirTriangles) {
  const auto& banks = mel_banks();
  const auto formula = formula_filters();
  ASSERT_EQ(banks.size(), formula.size());
  for (std::size_t m = 0; m < banks.size(); ++m) {
    // Spread out to all 257 bins, so that a weight missing from the band or wrongly placed shows
    // up as well.
    std::vector<double> dense(257, 0.0);
    for (std::size_t j = 0; j < banks[m].weights.size(); ++j)
      dense[banks[m].first + j] = banks[m].weights[j];
    for (std::size_t k = 0; k < 257; ++k)
      ASSERT_NEAR(dense[k], formula[m][k], 1e-6) << "filter " << m << " bin " << k;
  }
}

// Tone and noise: a 440 Hz tone over the flat noise, and the noise alone.
TEST(Fbank, MatchesTheRecipeOnAToneAndOnNoise) {
  // 16123 samples make 99 frames and leave 43 over.
  const auto noise = flat_after_preemphasis(16000 + 123, 3);
  std::vector<float> tone = noise;
  for (std::size_t n = 0; n < tone.size(); ++n)
    tone[n] += 0.4f * static_cast<float>(std::sin(2 * M_PI * 440 * static_cast<double>(n) / 16000));
  const std::vector<float>* inputs[] = {&noise, &tone};
  for (const auto* x : inputs) {
    const Features f = compute(*x);
    const auto expected = reference(*x);
    ASSERT_EQ(f.values.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
      ASSERT_NEAR(f.values[i], expected[i], 1e-3f)
          << (x == &tone ? "tone" : "noise") << ", frame " << i / 80 << " filter " << i % 80;
  }
}

TEST(Fbank, SameBitsEveryTimeAndIgnoresTheTail) {
  auto x = flat_after_preemphasis(8000, 5);
  const Features a = compute(x);
  // The last whole frame ends at sample 7920; what follows does not count.
  for (std::size_t i = 7920; i < x.size(); ++i) x[i] = 0.9f;
  // Sized before the threads start, so each writes an element of its own that does not move.
  std::vector<Features> runs(4);
  std::vector<std::thread> threads;
  for (auto& run : runs) threads.emplace_back([&] { run = compute(x); });
  for (auto& t : threads) t.join();
  for (const auto& run : runs) {
    ASSERT_EQ(run.frames, a.frames);
    // Compares bits, which is stricter than ==: 0.0 and -0.0 would differ.
    EXPECT_EQ(std::memcmp(run.values.data(), a.values.data(), a.values.size() * 4), 0);
  }
}

}  // namespace
}  // namespace tessoru_asr_jp::fbank
