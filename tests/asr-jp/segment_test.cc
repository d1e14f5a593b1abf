/*
 * Follows speech segmentation from samples to utterances: frame levels, the speech mask built on
 * them, the padded regions cut from a track, and the joining of recognised tokens and their times
 * into utterances. The audio is synthetic with exact levels, so region edges can be stated to the
 * millisecond. Token times count from the start of their segment, while the times in an utterance
 * are absolute.
 */
#include "asr-jp/segment.h"

#include "asr-jp/vad.h"
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessoru_asr_jp::segment {
namespace {

// Audio of `total_ms` with a square wave of amplitude 0.5 (the same level in every frame it
// touches) over the given millisecond ranges and exact silence elsewhere.
std::vector<float> bursts(std::size_t total_ms,
                          std::vector<std::pair<std::size_t, std::size_t>> on) {
  // 16 samples a millisecond, that is 16 kHz.
  std::vector<float> x(total_ms * 16, 0.0f);
  for (auto [from, to] : on)
    for (std::size_t i = from * 16; i < to * 16 && i < x.size(); ++i)
      x[i] = (i / 20) % 2 ? 0.5f : -0.5f;
  return x;
}

TEST(Vad, LevelsAreRelativeToTheLoudestFrame) {
  // Loud 0 … 399, silent 400 … 1119, a tenth of the level from 1120 on.
  std::vector<float> x(1600, 0.0f);
  for (std::size_t i = 0; i < 400; ++i) x[i] = 0.5f;
  for (std::size_t i = 1120; i < 1600; ++i) x[i] = 0.05f;
  const auto levels = vad::frame_db(x);
  // Frames of 400 samples every 160: (1600 - 400) / 160 + 1 is 8 whole frames. Frame 3 covers 480
  // … 879, all silence, and frame 7 covers 1120 … 1519, all at a tenth of the peak, hence -20 dB.
  ASSERT_EQ(levels.size(), 8u);
  EXPECT_EQ(levels[0], 0.0f);
  EXPECT_EQ(levels[3], -120.0f);
  EXPECT_NEAR(levels[7], -20.0f, 1e-4f);
  EXPECT_TRUE(vad::frame_db(std::vector<float>(399, 1.0f)).empty());
  // With no sound at all there is no loudest frame to divide by; the levels must still be the
  // floor and not NaN.
  for (float level : vad::frame_db(std::vector<float>(1000, 0.0f))) EXPECT_EQ(level, -120.0f);
}

TEST(Vad, SpeechMaskDropsShortRuns) {
  // Runs under three frames go. The threshold itself is not speech: if -38.0 counted, the last
  // four frames would form a run long enough to stay.
  const std::vector<float> levels = {0, 0, -50, 0, 0, 0, -50, -37.9f, -38.0f, 0, 0};
  const auto mask = vad::speech_mask(levels, 3, -38.0f);
  EXPECT_EQ(mask, (std::vector<bool>{false, false, false, true, true, true, false, false, false,
                                     false, false}));
}

TEST(Split, Regions) {
  struct Case {
    const char* what;
    std::vector<float> samples;
    std::vector<Chunk> regions;
  };
  // Frame 909 starts at 9090 ms, so the pieces reach 200 ms past it on both sides, to 9290 and
  // from 8890. The next cut comes 12 s later, at 21090.
  std::vector<float> long_pause = bursts(30000, {{0, 9000}, {9200, 30000}});
  // A 25 ms frame starts every 10 ms, so a burst at 1000 ms is first touched by the frame at 980,
  // and 200 ms of padding gives 780. Bursts at 2315 and 2365 are first touched at 2300 and 2350,
  // which makes the pauses 300 and 350 ms. Padding stops at the ends of the track.
  const std::vector<Case> cases = {
      {"silence", std::vector<float>(160000, 0.0f), {}},
      {"too short", std::vector<float>(399, 0.5f), {}},
      {"a 20 s tone is cut at the hard limit",
       bursts(20000, {{0, 20000}}),
       {{0, 12200}, {11800, 20000}}},
      // Mask runs end at 2000 ms and start again 300 ms later: one region.
      {"300 ms apart", bursts(5000, {{1000, 2000}, {2315, 3000}}), {{780, 3200}}},
      {"350 ms apart", bursts(5000, {{1000, 2000}, {2365, 3000}}), {{780, 2200}, {2150, 3200}}},
      {"a lone 300 ms burst", bursts(5000, {{2000, 2300}}), {}},
      // The pause covers frames 900 … 917 wholly: cut at frame 909.
      {"cut in the pause near 9 s", long_pause, {{0, 9290}, {8890, 21290}, {20890, 30000}}},
      {"no pause: cut every 12 s",
       bursts(30000, {{0, 30000}}),
       {{0, 12200}, {11800, 24200}, {23800, 30000}}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.samples), c.regions) << c.what;
}

TEST(Split, EdgesGrowOverQuietSound) {
  // A loud burst with a quiet lead-in (−42 dB: sounding, not speech) grows backwards over it,
  // at most 2 s.
  std::vector<float> x = bursts(8000, {{5000, 6000}});
  // 0.004 against 0.5 is about -42 dB. The lead-in lasts 4 s, longer than the edge may grow, so
  // the 2 s limit decides the start.
  for (std::size_t i = 1000 * 16; i < 5000 * 16; ++i) x[i] = (i / 20) % 2 ? 0.004f : -0.004f;
  const auto regions = split(x);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].start_ms, 2780u);  // 4980 − 2000 − 200 padding
  EXPECT_EQ(regions[0].end_ms, 6200u);
}

}  // namespace

// Outside the unnamed namespace, because GoogleTest finds PrintTo by argument-dependent lookup in
// the namespace of Utterance.
void PrintTo(const Utterance& u, std::ostream* os) {
  *os << tessoru_base::json::to_json(u);
}

namespace {

std::vector<Utterance> join_texts(std::vector<std::string> tokens, std::vector<std::uint32_t> times,
                                  std::uint32_t start = 1000, std::uint32_t end = 13000) {
  return join(tokens, times, start, end);
}

TEST(Join, Utterances) {
  struct Case {
    const char* what;
    std::vector<std::string> tokens;
    std::vector<std::uint32_t> times;
    std::vector<Utterance> expected;
  };
  // An utterance ends 300 ms after its last token, but not past the segment: 12800 + 300 is cut to
  // 13000. The 200 ms minimum wins over that, so 12900 ends at 13100. A stray first token moves to
  // 100 ms before the next one, from 1000 to 5900. Each character of a token carries the token's
  // time.
  const std::vector<Case> cases = {
      {"nothing", {}, {}, {}},
      {"lengths differ", {"あ"}, {0, 10}, {}},
      {"a music mark is dropped", {"♪", "あ"}, {0, 100}, {{"あ", {1100}, 1100, 1400}}},
      {"only punctuation", {"。", "、"}, {0, 100}, {}},
      {"a stray first token is pulled in",
       {"今", "日", "は"},
       {0, 5000, 5100},
       {{"今日は", {5900, 6000, 6100}, 5900, 6400}}},
      {"a pause of 700 ms splits",
       {"はい", "そう", "ね"},
       {0, 100, 800},
       {{"はいそう", {1000, 1000, 1100, 1100}, 1000, 1400}, {"ね", {1800}, 1800, 2100}}},
      {"ッ after a pause still joins",
       {"ま", "す", "ッ"},
       {0, 100, 1000},
       {{"ますッ", {1000, 1100, 2000}, 1000, 2300}}},
      {"the end stops at the segment", {"a"}, {11800}, {{"a", {12800}, 12800, 13000}}},
      {"but an utterance lasts 200 ms", {"a"}, {11900}, {{"a", {12900}, 12900, 13100}}},
  };
  for (const auto& c : cases) EXPECT_EQ(join(c.tokens, c.times, 1000, 13000), c.expected) << c.what;
}

TEST(Join, LengthLimits) {
  // 34 tokens at most, 40 with continuations.
  std::vector<std::string> tokens(40, "か");
  std::vector<std::uint32_t> times;
  // 100 ms apart, well below the pause that splits, so only the length can start a new group.
  for (std::uint32_t i = 0; i < 40; ++i) times.push_back(i * 100);
  auto out = join(tokens, times, 0, 10000);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].char_ms.size(), 34u);
  std::fill(tokens.begin() + 34, tokens.end(), "ー");
  out = join(tokens, times, 0, 10000);
  ASSERT_EQ(out.size(), 1u);
  tokens.push_back("ー");
  times.push_back(4000);
  out = join(tokens, times, 0, 10000);
  EXPECT_EQ(out.size(), 2u);  // the 41st token opens a new group
}

TEST(Join, CharacterTimesAndJson) {
  // Both characters of the first token share 1040, and the end is 1120 + 300.
  const auto out = join_texts({"東京", "へ"}, {40, 120});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(tessoru_base::json::to_json(out[0]),
            R"({"text":"東京へ","char_ms":[1040,1040,1120],"start_ms":1040,"end_ms":1420})");
}

TEST(TextMarks, CaptionMarkupAndContinuation) {
  EXPECT_TRUE(is_caption_markup("【】"));
  EXPECT_TRUE(is_caption_markup("[♪]《》「」『』≪≫"));
  EXPECT_FALSE(is_caption_markup(""));
  EXPECT_FALSE(is_caption_markup("【 】"));
  EXPECT_FALSE(is_caption_markup("【あ】"));
  // Only the first character decides: a small kana further in, as in あっ, does not count.
  for (const char* t : {"ぁ", "っと", "ャ", "ー", "ョ"})
    EXPECT_TRUE(starts_with_continuation(t)) << t;
  for (const char* t : {"", "あっ", "カ", "-", "ゎ"})
    EXPECT_FALSE(starts_with_continuation(t)) << t;
}

}  // namespace
}  // namespace tessoru_asr_jp::segment
