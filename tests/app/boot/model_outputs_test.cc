// Stand-in models whose outputs have shapes that do not fit what their reader takes from them: an
// empty batch, a dimension of 0, fewer values than a frame needs. Each of the four models the
// application loads refuses them with its own error text, and none reads past an output's end (the
// sanitizer build runs this too). A recogniser that refused one input still decodes the next.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "asr-jp/denoise.h"
#include "asr-jp/transducer.h"
#include "fixtures/build_dirs.h"
#include "fixtures/kokoro_fixtures.h"
#include "fixtures/score_fixtures.h"
#include "score-jp/jp_voice_scorer.h"
#include "tts-kokoro/kokoro_tts.h"

namespace {

namespace fs = std::filesystem;

fs::path asr_model(const std::string& folder) {
  return tessoru_test::binary_dir() / "fixtures" / "asr-models" / folder;
}

// Noise of amplitude 0.5, which the stand-in joiner hears as speech.
std::vector<float> noise(std::size_t samples) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  std::vector<float> x(samples);
  for (float& v : x) v = d(rng);
  return x;
}

// The error text of one run of the model in `dir`, or "<ok>".
using Reader = std::function<std::string(const fs::path&)>;

std::string recognise(const fs::path& dir, std::size_t samples) {
  auto t = tessoru_asr_jp::rnnt::Transducer::load(dir, true);
  if (!t) return "load: " + t.error();
  auto decoded = t->decode(noise(samples));
  return decoded ? "<ok>" : decoded.error();
}

std::string denoise(const fs::path& dir) {
  auto g = tessoru_asr_jp::denoise::Gtcrn::load(dir);
  if (!g) return "load: " + g.error();
  auto clean = g->try_enhance(noise(1024));
  return clean ? "<ok>" : clean.error();
}

std::string score(const fs::path& dir) {
  auto s = tessoru_score_jp::JpVoiceScorer::load(dir);
  if (!s) return "load: " + s.error();
  auto rows = s->log_posteriors(std::vector<float>(640, 0.1f));
  return rows ? "<ok>" : rows.error();
}

std::string speak(const fs::path& dir) {
  auto e = tessoru_tts_kokoro::KokoroTts::load(dir);
  if (!e) return "load: " + e.error();
  auto speech = e->render("abc", "jf_alpha", 1.0f);
  return speech ? "<ok>" : speech.error();
}

TEST(MalformedOutputs, EachModelRefusesAShapeItCannotRead) {
  // One second of audio gives 98 feature frames, and the stand-in encoder keeps every fourth.
  const auto second = [](const fs::path& d) { return recognise(d, 16000); };
  const struct {
    const char* what;
    fs::path dir;
    Reader run;
    std::string error;
  } cases[] = {
      {"encoder_out of batch 0", asr_model("asr-batch0"), second,
       "encoder_out 维度异常: [0, 25, 80]"},
      {"encoder_out frames of no values", asr_model("asr-no-width"), second,
       "encoder_out 维度异常: [1, 98, 0]"},
      {"encoder_out without its batch", asr_model("asr-2d"), second,
       "encoder_out 维度异常: [98, 80]"},
      {"decoder_out of no values", asr_model("asr-empty-decoder"), second,
       "建 dec: shape holds 80 elements, values 0"},
      {"decoder_out shorter than a frame", asr_model("asr-short-decoder"), second,
       "建 dec: shape holds 80 elements, values 40"},
      {"enh of batch 0", asr_model("gtcrn-empty-enh"), denoise,
       "取 enh: 只有 0 个值,一帧要 514 个"},
      {"a cache output of batch 0", asr_model("gtcrn-empty-cache"), denoise,
       "建张量: shape holds 16896 elements, values 0"},
      {"logits of batch 0", tessoru_test::score_fixture("batch0"), score,
       "logits 维度异常: [0, 8, 90]"},
      {"logits rows of no scores", tessoru_test::score_fixture("no-width"), score,
       "logits 维度异常: [1, 8, 0]"},
      {"a waveform of no samples", tessoru_test::kokoro_fixture("empty"), speak,
       "发音合成异常:输出为空"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(c.dir), c.error) << c.what;

  // The well-formed neighbours of these models read the same inputs.
  EXPECT_EQ(second(asr_model("asr")), "<ok>");
  EXPECT_EQ(denoise(asr_model("gtcrn-pass")), "<ok>");
  EXPECT_EQ(score(tessoru_test::score_fixture("fixed")), "<ok>");
  EXPECT_EQ(speak(tessoru_test::kokoro_fixture("echo")), "<ok>");
}

TEST(MalformedOutputs, ARecogniserThatRefusedAnInputDecodesTheNext) {
  auto t = tessoru_asr_jp::rnnt::Transducer::load(asr_model("asr-batch0"), true);
  ASSERT_TRUE(t) << t.error();
  const auto refused = t->decode(noise(16000));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "encoder_out 维度异常: [0, 25, 80]");
  // Five seconds: 498 feature frames, past the stand-in's 400.
  const auto decoded = t->decode(noise(80000));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->frames, 125u);
  EXPECT_FALSE(decoded->tokens.empty());
}

}  // namespace
