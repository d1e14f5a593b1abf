/*
 * Checks the transducer decoder by running small models whose output can be worked out by hand.
 * Audio becomes feature frames, the encoder thins these out, and for each encoder frame the joiner
 * scores the next token from that frame and the decoder's view of the last two ids; the token
 * table turns ids into text. Each model folder changes one thing, such as the frame ratio, the
 * scores or an output name, so a wrong result points to one step. Loading is tested from a folder
 * and from a map of files in memory.
 */
#include "asr-jp/transducer.h"

#include "models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace tessoru_asr_jp::rnnt {
namespace {

using tessoru_asr_test::file_map;
using tessoru_asr_test::model_dir;
using tessoru_asr_test::noise_bursts;

TEST(TokenTable, Lines) {
  // The id is what follows the last tab, so "a\tb\t2" names the text "a\tb". Spaces, a carriage
  // return and a plus sign around the number are accepted. Lines without a tab, with a negative id
  // or with one too large are passed over, and the later of two lines for id 8 wins.
  const TokenTable t = TokenTable::parse(
      "<blk>\t0\nあ\t5\nい 6\n\t7\n9\nx\t+3\ny\t 4 "
      "\r\na\tb\t2\nneg\t-1\nbig\t99999999999999999999\n"
      "\nold\t8\nnew\t8\nlast\t10");
  struct Case {
    std::uint64_t id;
    std::string text;
  };
  for (const Case& c :
       {Case{0, "<blk>"}, Case{5, "あ"}, Case{6, ""}, Case{7, ""}, Case{9, ""}, Case{3, "x"},
        Case{4, "y"}, Case{2, "a\tb"}, Case{8, "new"}, Case{10, "last"}, Case{1, ""}, Case{11, ""}})
    EXPECT_EQ(t.text(c.id), c.text) << c.id;
  // The size is the highest id plus one, here 10 + 1, and not the number of lines; the ids between
  // that have no line give an empty text.
  EXPECT_EQ(t.size(), 11u);
  // One line naming a huge id is one entry.
  const TokenTable sparse = TokenTable::parse("x\t4000000000\n");
  EXPECT_EQ(sparse.text(4'000'000'000), "x");
  EXPECT_EQ(sparse.size(), 4'000'000'001u);
  EXPECT_EQ(TokenTable::parse("").size(), 0u);
}

class TransducerTest : public testing::Test {
 protected:
  // Passing true selects the file names with ".int8". The tests that expect loading to fail call
  // Transducer::load themselves, because this helper reports a failed load as a test failure.
  static Transducer load(const std::string& folder) {
    auto t = Transducer::load(model_dir(folder), true);
    EXPECT_TRUE(t.has_value()) << t.error();
    return std::move(*t);
  }
};

TEST_F(TransducerTest, LoudFramesGiveTokensSilenceNone) {
  // 1 s of noise from 0.5 s in 2 s: 198 feature frames, 50 encoder frames (every fourth).
  auto t = load("asr");
  // 1 + (32000 − 400) / 160 gives 198 whole feature frames, and taking every fourth from the first
  // gives 50.
  const auto x = noise_bursts(32000, {{8000, 24000}});
  auto d = t.decode(x);
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_EQ(d->frames, 50u);
  ASSERT_FALSE(d->tokens.empty());
  EXPECT_EQ(d->tokens.size(), d->timestamps.size());
  for (const auto& token : d->tokens) EXPECT_EQ(token, "あ");
  std::string joined;
  for (const auto& token : d->tokens) joined += token;
  EXPECT_EQ(d->text, joined);
  // Encoder frame t stands at 0.04 t s; the loud ones lie within the burst.
  for (float ts : d->timestamps) {
    // The bounds are encoder frames 11 and 38, which leaves a little room around the burst at
    // 0.5–1.5 s for the frames that overlap its edges.
    EXPECT_GE(ts, 0.44f);
    EXPECT_LE(ts, 1.52f);
    const float frame = ts / 0.04f;
    EXPECT_NEAR(frame, std::round(frame), 1e-3f);
  }
  EXPECT_LE(d->timestamps[0], 0.52f);

  auto silent = t.decode(std::vector<float>(32000, 0.0f));
  ASSERT_TRUE(silent.has_value()) << silent.error();
  EXPECT_EQ(silent->text, "");
  EXPECT_TRUE(silent->tokens.empty());
  EXPECT_TRUE(silent->timestamps.empty());
  // Silence still passes through the encoder, so the frame count is the same as for the loud
  // track.
  EXPECT_EQ(silent->frames, 50u);
}

TEST_F(TransducerTest, TooShortAndOneFrame) {
  auto t = load("asr");
  // A feature frame needs 400 samples, so 399 give an error, not an empty result. Exactly 400 give
  // one frame, at time 0.
  auto short_one = t.decode(std::vector<float>(399, 0.3f));
  ASSERT_FALSE(short_one.has_value());
  EXPECT_EQ(short_one.error(), "音频太短,凑不出一帧");
  auto one = t.decode(noise_bursts(400, {{0, 400}}));
  ASSERT_TRUE(one.has_value()) << one.error();
  EXPECT_EQ(one->frames, 1u);
  EXPECT_EQ(one->tokens, std::vector<std::string>{"あ"});
  EXPECT_EQ(one->timestamps, std::vector<float>{0.0f});
}

TEST_F(TransducerTest, StepFromTheFrameRatio) {
  struct Case {
    const char* folder;
    std::size_t samples;  // T = 1 + (samples − 400) / 160
    float step;
  };
  // every4: T = 100 → T′ = 25 → 4; first2: T = 12 → 6; first4: T = 10 → 2.5 rounds up to 3;
  // double: T = 1 → T′ = 2 → 0.5 → 1.
  for (const Case c : {Case{"asr", 16240, 0.04f}, Case{"asr-first2", 2160, 0.06f},
                       Case{"asr-first4", 1840, 0.03f}, Case{"asr-double", 400, 0.01f}}) {
    auto t = load(c.folder);
    auto d = t.decode(noise_bursts(c.samples, {{0, c.samples}}));
    ASSERT_TRUE(d.has_value()) << c.folder << ": " << d.error();
    ASSERT_GE(d->timestamps.size(), 2u) << c.folder;
    EXPECT_FLOAT_EQ(d->timestamps[1] - d->timestamps[0], c.step) << c.folder;
  }
}

TEST_F(TransducerTest, HistoryAndTies) {
  const auto loud = noise_bursts(16000, {{0, 16000}});
  // Token mod(2·before + last, 3) + 1 after each emission: the decoder sees both history ids in
  // order and runs again after every emission.
  auto history = load("asr-history").decode(loud);
  ASSERT_TRUE(history.has_value()) << history.error();
  // The history starts as (0, 0), which gives id 1, あ. Then (0, 1) gives 2, (1, 2) gives 4 mod 3 +
  // 1 = 2, (2, 2) gives 1 and (2, 1) gives 5 mod 3 + 1 = 3. Each kana is three bytes in UTF-8,
  // hence 8 * 3.
  EXPECT_EQ(history->text.substr(0, 8 * 3), "あいいあううあい");
  // Beyond the table: empty texts, still timed and in the history.
  auto beyond = load("asr-short-table").decode(loud);
  ASSERT_TRUE(beyond.has_value()) << beyond.error();
  ASSERT_GE(beyond->tokens.size(), 6u);
  // The ids are the same 1, 2, 2, 1, 3, 3 as above, but this table has a text only for 1. The
  // sequence would change if ids without a text were left out of the history.
  EXPECT_EQ(std::vector<std::string>(beyond->tokens.begin(), beyond->tokens.begin() + 6),
            (std::vector<std::string>{"あ", "", "", "あ", "", ""}));
  EXPECT_EQ(beyond->timestamps.size(), beyond->tokens.size());
  // Equal scores: the last id wins, on every frame.
  auto tie = load("asr-tie").decode(std::vector<float>(16000, 0.0f));
  ASSERT_TRUE(tie.has_value()) << tie.error();
  // One token for each frame shows that a frame emits at most once, even when the same id keeps
  // winning.
  EXPECT_EQ(tie->tokens, std::vector<std::string>(tie->frames, "う"));
  // A joiner with one score never emits.
  auto one = load("asr-one-score").decode(loud);
  ASSERT_TRUE(one.has_value()) << one.error();
  EXPECT_TRUE(one->tokens.empty());
}

TEST_F(TransducerTest, FailuresNameTheirStep) {
  auto flat = load("asr-2d").decode(noise_bursts(16000, {{0, 16000}}));
  ASSERT_FALSE(flat.has_value());
  // The encoder output must have three dimensions. Here it has two: 98 feature frames from 16000
  // samples, and 80 values in each.
  EXPECT_EQ(flat.error(), "encoder_out 维度异常: [98, 80]");

  struct Case {
    const char* folder;
    const char* error_start;
  };
  // These folders all load; the faults only show once the decoder runs. Just the start of each
  // message is compared, enough to tell which step failed.
  for (const Case c :
       {Case{"asr-misnamed-joiner", "取 logit: 模型没有输出 logit"},
        Case{"asr-misnamed-decoder", "取 decoder_out: 模型没有输出 decoder_out"},
        Case{"asr-misnamed-encoder", "取 encoder_out: 模型没有输出 encoder_out"},
        Case{"asr-short-decoder", "建 dec: "}, Case{"asr-wrong-encoder", "跑 encoder: "},
        Case{"asr-wrong-decoder", "跑 decoder: "}, Case{"asr-wrong-joiner", "跑 joiner: "}}) {
    auto failed = load(c.folder).decode(noise_bursts(16000, {{0, 16000}}));
    ASSERT_FALSE(failed.has_value()) << c.folder;
    EXPECT_TRUE(failed.error().starts_with(c.error_start)) << failed.error();
  }

  auto missing = Transducer::load(model_dir("asr-no-joiner"), true);
  ASSERT_FALSE(missing.has_value());
  const std::string joiner =
      (model_dir("asr-no-joiner") / "joiner-epoch-99-avg-1.int8.onnx").string();
  EXPECT_TRUE(missing.error().starts_with("载入 " + joiner + ": ")) << missing.error();

  auto no_tokens = Transducer::load(model_dir("gtcrn-pass"), true);
  ASSERT_FALSE(no_tokens.has_value());
  EXPECT_EQ(no_tokens.error(), "tokens.txt: No such file or directory");

  // Only the quantised names in this folder.
  auto plain = Transducer::load(model_dir("asr-history"), false);
  ASSERT_FALSE(plain.has_value());
  EXPECT_TRUE(plain.error().starts_with(
      "载入 " + (model_dir("asr-history") / "encoder-epoch-99-avg-1.onnx").string() + ": "));
  EXPECT_TRUE(Transducer::load(model_dir("asr"), false).has_value());
}

TEST_F(TransducerTest, FromAFileMap) {
  // The map is keyed by bare file names, so the errors below name a file without a folder.
  auto map = file_map("asr-history");
  auto t = Transducer::load_from_files(map);
  ASSERT_TRUE(t.has_value()) << t.error();
  auto d = t->decode(noise_bursts(16000, {{0, 16000}}));
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_EQ(d->text.substr(0, 3 * 3), "あいい");

  struct Case {
    std::string what;
    std::function<void(tessoru_assets::FileMap&)> change;
    std::string error_start;
  };
  // 0xC3 opens a two-byte character and 0x28 cannot continue it. The four bytes before it are
  // valid, so the message gives index 4.
  const std::vector<Case> cases = {
      {"no tokens", [](auto& m) { m.erase("tokens.txt"); }, "缺 tokens.txt"},
      {"no joiner", [](auto& m) { m.erase("joiner-epoch-99-avg-1.int8.onnx"); },
       "缺 joiner-epoch-99-avg-1.int8.onnx"},
      {"tokens not UTF-8", [](auto& m) { m["tokens.txt"] = {'a', '\t', '1', '\n', 0xC3, 0x28}; },
       "tokens.txt 不是 UTF-8: invalid utf-8 sequence from index 4"},
      {"broken encoder",
       [](auto& m) {
         m["encoder-epoch-99-avg-1.int8.onnx"] = {1, 2, 3};
       },
       "载入 encoder-epoch-99-avg-1.int8.onnx: "},
  };
  for (const auto& c : cases) {
    // Each case changes its own copy, so one removed file does not carry over into the next case.
    auto changed = map;
    c.change(changed);
    auto failed = Transducer::load_from_files(changed);
    ASSERT_FALSE(failed.has_value()) << c.what;
    EXPECT_TRUE(failed.error().starts_with(c.error_start)) << failed.error();
  }
}

TEST(Decoded, Json) {
  // The times are floats and must print in their short form, 0.04, not as the longer digits of the
  // same value widened to double.
  const Decoded d{"あい", {0.04f, 0.5f}, {"あ", "い"}, 13};
  EXPECT_EQ(tessoru_base::json::to_json(d),
            R"({"text":"あい","timestamps":[0.04,0.5],"tokens":["あ","い"],"frames":13})");
}

}  // namespace
}  // namespace tessoru_asr_jp::rnnt
