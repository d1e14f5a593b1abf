/*
 * Checks the denoiser against models whose answers are known beforehand, so that framing,
 * windowing and overlap-add can be compared with plain arithmetic. Seeded noise goes through
 * try_enhance, which reports an error, or through enhance, which hands back its input on failure.
 * Loading is tried both from a folder and from a map of files, and both routes must refuse wrong
 * metadata with the same words.
 */
#include "asr-jp/denoise.h"

#include "models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tessoru_asr_jp::denoise {
namespace {

using tessoru_asr_test::file_map;
using tessoru_asr_test::model_dir;

std::vector<float> noise(std::size_t n) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  std::vector<float> x(n);
  for (float& v : x) v = d(rng);
  return x;
}

// The square root of a Hann window of 512. Applied before and after the transform it gives
// window², and two such curves 256 samples apart add up to 1: at i = 128, 0.5 + 0.5.
float window(std::size_t i) {
  return std::sqrt(0.5f - 0.5f * std::cos(static_cast<float>(i) * 6.2831855f * 0.001953125f));
}

Gtcrn load(const std::string& folder) {
  auto g = Gtcrn::load(model_dir(folder));
  EXPECT_TRUE(g.has_value()) << g.error();
  return std::move(*g);
}

TEST(Gtcrn, PassThroughRebuildsTheCoveredSamples) {
  auto g = load("gtcrn-pass");
  const auto x = noise(511);
  // 511 samples are one short of a frame, so the input must come back bit for bit.
  EXPECT_EQ(g.enhance(x), x);

  // 1000 samples: frames at 0 and 256; 768 … 999 no frame covers.
  const auto y = noise(1000);
  auto out = g.try_enhance(y);
  ASSERT_TRUE(out.has_value()) << out.error();
  ASSERT_EQ(out->size(), 1000u);
  // Samples 256 … 511 lie in both frames and return at unit gain; the first 256 lie in one frame
  // only and keep its window² fade.
  for (std::size_t i = 256; i < 512; ++i) EXPECT_NEAR((*out)[i], y[i], 1e-5f) << i;
  for (std::size_t i = 0; i < 256; ++i) EXPECT_NEAR((*out)[i], y[i] * window(i) * window(i), 1e-5f);
  for (std::size_t i = 768; i < 1000; ++i) EXPECT_EQ((*out)[i], 0.0f) << i;

  // 48,000 samples: F = 186 frames; 256 … 256F − 1 come back at unit gain.
  const auto z = noise(48000);
  out = g.try_enhance(z);
  ASSERT_TRUE(out.has_value()) << out.error();
  for (std::size_t i = 256; i < 256 * 186; ++i) ASSERT_NEAR((*out)[i], z[i], 1e-5f) << i;
}

TEST(Gtcrn, CachesCarryFromFrameToFrame) {
  // The counting model answers a DC bin of 512 × (frame + 1): frame k adds (k + 1) · w to its
  // 512 samples.
  auto g = load("gtcrn-count");
  // (2000 − 512) / 256 + 1 gives 6 whole frames. Sample 300, for example, expects 1 · w(300) from
  // frame 0 and 2 · w(44) from frame 1; without the carried cache every frame would add 1 · w.
  const std::size_t n = 2000, frames = (n - 512) / 256 + 1;
  auto out = g.try_enhance(noise(n));
  ASSERT_TRUE(out.has_value()) << out.error();
  std::vector<float> expected(n, 0.0f);
  for (std::size_t k = 0; k < frames; ++k)
    for (std::size_t i = 0; i < 512; ++i)
      expected[256 * k + i] += static_cast<float>(k + 1) * window(i);
  for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR((*out)[i], expected[i], 1e-4f) << i;
}

TEST(Gtcrn, MetadataIsChecked) {
  struct Case {
    const char* folder;
    const char* error;
  };
  for (const Case c : {Case{"gtcrn-no-type", "gtcrn 元数据 model_type=,期望 gtcrn"},
                       Case{"gtcrn-bad-type", "gtcrn 元数据 model_type=gtcrn2,期望 gtcrn"},
                       Case{"gtcrn-bad-hop", "gtcrn 元数据 hop_length=128,期望 256"}}) {
    auto g = Gtcrn::load(model_dir(c.folder));
    ASSERT_FALSE(g.has_value()) << c.folder;
    EXPECT_EQ(g.error(), c.error);
    auto from_map = Gtcrn::load_from_files(file_map(c.folder));
    ASSERT_FALSE(from_map.has_value()) << c.folder;
    EXPECT_EQ(from_map.error(), c.error);
  }
}

TEST(Gtcrn, LoadFailures) {
  auto missing = Gtcrn::load(model_dir("asr"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("载入 " +
                                          (model_dir("asr") / "gtcrn_simple.onnx").string() + ": "))
      << missing.error();
  auto absent = Gtcrn::load_from_files(file_map("asr"));
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error(), "资产里没有 gtcrn_simple.onnx");
  // The name is present but the bytes are no model, so the failure comes from loading, not from
  // the lookup tested above.
  tessoru_assets::FileMap broken{{"gtcrn_simple.onnx", {0x08, 0x01, 0xFF}}};
  auto bad = Gtcrn::load_from_files(broken);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("载入 gtcrn: ")) << bad.error();
  EXPECT_TRUE(Gtcrn::load_from_files(file_map("gtcrn-pass")).has_value());
}

TEST(Gtcrn, EnhancementFailuresFallBackToTheInput) {
  const auto x = noise(4000);
  auto short_enh = load("gtcrn-short-enh");
  auto failed = short_enh.try_enhance(x);
  ASSERT_FALSE(failed.has_value());
  // A 512-point transform has 257 bins of two values each, hence 514.
  EXPECT_EQ(failed.error(), "取 enh: 只有 512 个值,一帧要 514 个");
  testing::internal::CaptureStderr();
  EXPECT_EQ(short_enh.enhance(x), x);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[asr] 降噪失败,退回原始音频:取 enh: 只有 512 个值,一帧要 514 个\n");

  struct Case {
    const char* folder;
    const char* error_start;
  };
  // These models load without complaint; the mismatch shows only once a frame is run.
  for (const Case c :
       {Case{"gtcrn-no-inter-out", "取 inter_cache_out: 模型没有输出 inter_cache_out"},
        Case{"gtcrn-wrong-mix", "跑 gtcrn: "}, Case{"gtcrn-short-cache", "建张量: "}}) {
    failed = load(c.folder).try_enhance(x);
    ASSERT_FALSE(failed.has_value()) << c.folder;
    EXPECT_TRUE(failed.error().starts_with(c.error_start)) << failed.error();
  }
}

}  // namespace
}  // namespace tessoru_asr_jp::denoise
