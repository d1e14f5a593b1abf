/*
 * Pins the numeric edges of the audio helpers (silence trimming, float-to-sample conversion, the
 * health check) and the exact text of the rendering cache keys. Inputs are small vectors and
 * strings built in place, with expected values worked out by hand from the frame and fade lengths.
 * The tests share no state, and can run in any order.
 */
#include "tts-kokoro/waveform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tts-kokoro/kokoro_tts.h"
#include "tts-kokoro/tts_cache_key.h"
#include "tts-kokoro/voice_file.h"

namespace {

using namespace tessoru_tts_kokoro;

// `length` samples of silence with a tone of amplitude 10000 from `from` to `to` (sample indices).
std::vector<std::int16_t> tone(std::size_t length, std::size_t from, std::size_t to) {
  std::vector<std::int16_t> s(length, 0);
  // The sign flips at each sample, so every sample in the range has full magnitude. `to` is
  // exclusive and must not exceed `length`, as the index is unchecked.
  for (std::size_t i = from; i < to; ++i) s[i] = (i % 2) ? 10000 : -10000;
  return s;
}

TEST(Waveform, TrimAndConversionCases) {
  // Voice from 100 ms to 500 ms at 24 kHz: 70 ms to 530 ms kept, 192-sample fades.
  const auto speech = tone(24000, 2400, 12000);
  const auto trimmed = trim_dead_air(speech, 24000);
  ASSERT_EQ(trimmed.size(), 12720u - 1680u);
  // At 24 kHz a 10 ms frame is 240 samples, and three frames are kept on each side: 2400 - 720 =
  // 1680 and 12000 + 720 = 12720. The 192-sample fades fall wholly within those silent margins, so
  // the result equals a plain slice.
  EXPECT_EQ(trimmed, std::vector<std::int16_t>(speech.begin() + 1680, speech.begin() + 12720));

  const auto loud = std::vector<std::int16_t>(24000, 20000);
  const auto faded = trim_dead_air(loud, 24000);
  ASSERT_EQ(faded.size(), loud.size());
  // The gain at sample i is (i + 1) / 192: the first sample is already above zero (104 here) and
  // index 191 reaches full level. The end mirrors this.
  EXPECT_EQ(faded[0], static_cast<std::int16_t>(20000.0f / 192));
  EXPECT_EQ(faded[95], static_cast<std::int16_t>(20000.0f * (96.0f / 192)));
  EXPECT_EQ(faded[191], 20000);
  EXPECT_EQ(faded[192], 20000);
  EXPECT_EQ(faded.back(), static_cast<std::int16_t>(20000.0f / 192));
  EXPECT_EQ(faded[faded.size() - 192], 20000);

  // A very short rendering keeps all of it and fades over half its length at each end.
  const auto brief = trim_dead_air(std::vector<std::int16_t>(100, 1000), 24000);
  // 100 samples are less than one frame. The fade shrinks to 50 samples, so the first gain is 1/50
  // and 1000 becomes 20.
  ASSERT_EQ(brief.size(), 100u);
  EXPECT_EQ(brief[0], 20);
  EXPECT_EQ(brief[49], 1000);
  EXPECT_EQ(brief[50], 1000);
  EXPECT_EQ(brief[99], 20);

  // Silence, nothing, and a voice at the very start (no frames before it to keep).
  EXPECT_EQ(trim_dead_air(std::vector<std::int16_t>(500, 0), 24000),
            std::vector<std::int16_t>(500, 0));
  EXPECT_TRUE(trim_dead_air({}, 24000).empty());
  // Voice fills frames 0 and 1; three more follow, which makes five.
  EXPECT_EQ(trim_dead_air(tone(24000, 0, 480), 24000).size(), 240u * 5);
  // Frames more than 45 dB below the peak count as silence; -32768 peaks at 32768.
  auto quiet = tone(4800, 2400, 2640);
  // 50 against a peak of 32768 is about -56 dB, so frame 0 stays silent. Only frame 10 is voice,
  // and 3 + 1 + 3 gives seven frames; counting frame 0 as voice would give 14.
  quiet[100] = 50;
  quiet[2500] = -32768;
  EXPECT_EQ(trim_dead_air(quiet, 24000).size(), 240u * 7);

  // Input is clamped to [-1, 1], scaled by 32767 and cut toward zero: 0.5 gives 16383.5, hence
  // 16383. -32768 is not reached even for -3.0.
  const std::pair<float, std::int16_t> conversions[] = {
      {1.5f, 32767}, {1.0f, 32767},   {-1.0f, -32767}, {-3.0f, -32767},
      {0.5f, 16383}, {-0.5f, -16383}, {0.0f, 0},       {0.00001f, 0},
  };
  for (const auto& [x, sample] : conversions) {
    EXPECT_EQ(to_samples(std::vector<float>{x}), std::vector<std::int16_t>{sample}) << x;
  }
}

TEST(Waveform, HealthIsTestedInOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The empty wave also has no audible sample, so its case shows that emptiness is reported ahead
  // of silence. The silence limit lies at 1e-6: 9e-7 is still silent, 1e-6 passes.
  const std::pair<std::vector<float>, std::string> cases[] = {
      {{}, "发音合成异常:输出为空"},
      {{0.9f, nan, 0.9f}, "发音合成异常:输出含 NaN/Inf(数值溢出),已丢弃"},
      {{0.0f, -inf}, "发音合成异常:输出含 NaN/Inf(数值溢出),已丢弃"},
      {{0.0f, 9e-7f, -9e-7f}, "发音合成异常:输出全静音,已丢弃"},
      {{0.0f, 1e-6f}, ""},
  };
  for (const auto& [wave, message] : cases) {
    const auto health = waveform_health(wave);
    EXPECT_EQ(health ? std::string() : health.error(), message);
  }
}

TEST(Waveform, SmallHelpers) {
  // Four bytes make one little-endian float; the three left over at the end are dropped.
  const std::vector<std::uint8_t> bytes = {0, 0, 0x80, 0x3f, 0, 0, 0, 0xc0, 1, 2, 3};
  EXPECT_EQ(voice_from_bytes(bytes), (std::vector<float>{1.0f, -2.0f}));

  EXPECT_EQ(word_phonemes("ne ko, da!.:;?…ʔ"), "nekodaʔ");
  // Only the exact string "0" turns this off; null, the empty string and even "false" leave it on.
  EXPECT_TRUE(mem_pattern(nullptr));
  EXPECT_FALSE(mem_pattern("0"));
  for (const char* on : {"00", "false", "", "1", "off"}) EXPECT_TRUE(mem_pattern(on)) << on;
}

TEST(TtsCacheKey, NamesRenderingsAsSyncExpects) {
  EXPECT_EQ(tts_cache_key_text("猫", "ja", "v1", true, 1.0f), "猫|ja|100|v1|e4|w");
  EXPECT_EQ(tts_cache_key("猫", "ja", "v1", true, 1.0f),
            "dddb6fa1536137d0cdaa7ad95402d78cfb794c6af62ca688e8651654dd6e0fa4");
  // Speed enters the key as a whole percentage, halves rounded up. 1.005f is stored slightly below
  // 1.005, and reaches 100.5 and so 101 only when the product is rounded to float; in double it
  // would give 100.
  const std::pair<float, std::string> speeds[] = {
      {1.0f, "100"}, {1.004f, "100"}, {0.995f, "100"},   {1.005f, "101"},
      {0.85f, "85"}, {0.5f, "50"},    {100.0f, "10000"},
  };
  for (const auto& [speed, value] : speeds) {
    // The text keeps its surrounding spaces and "jp" is not turned into "ja", so callers must pass
    // both in one consistent form to hit the same key.
    EXPECT_EQ(tts_cache_key_text(" a ", "jp", "v1", false, speed), " a |jp|" + value + "|v1|e4")
        << speed;
  }
  EXPECT_NE(tts_cache_key("猫", "ja", "v1", true, 1.0f),
            tts_cache_key("猫", "jp", "v1", true, 1.0f));
  EXPECT_NE(tts_cache_key("猫", "ja", "v1", true, 1.0f),
            tts_cache_key("猫", "ja", "v1", false, 1.0f));
}

}  // namespace
