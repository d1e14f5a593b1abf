/*
 * Checks how an audio track becomes timed utterances, with a scripted recogniser in place of a
 * model so that the expected texts and times are known beforehand. Noise bursts decide which
 * stretches count as sounding, the script decides which words are heard where, and the
 * recogniser's call log shows which sample ranges it was asked for. Some tests run the whole
 * pipeline, others a single step: finding gaps, listening to them again, halving long spans,
 * choosing between tracks or merging utterances. Times are in milliseconds and ranges in samples,
 * 16 samples to the millisecond.
 */
#include "asr-jp/transcribe.h"

#include "asr-jp/finalize.h"
#include "base/unicode.h"
#include "models.h"
#include "scripted.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace tessoru_asr_jp {
namespace {

using segment::Utterance;
using tessoru_asr_test::Call;
using tessoru_asr_test::CopyingDenoiser;
using tessoru_asr_test::noise_bursts;
using tessoru_asr_test::Report;
using tessoru_asr_test::ScriptedRecogniser;
using tessoru_asr_test::Track;
using tessoru_asr_test::Word;

// Gives each character the start of the utterance as its time, so "はい" at 500 gets char_ms {500,
// 500}: one entry per character, not per byte.
Utterance utt(std::string text, std::uint32_t start, std::uint32_t end) {
  Utterance u{std::move(text), {}, start, end};
  // Counts u.text because `text` has already been moved from.
  u.char_ms.assign(tessoru_base::unicode::char_count(u.text), start);
  return u;
}

std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::vector<std::string> texts(const Utterances& list) {
  std::vector<std::string> out;
  for (const auto& u : list) out.push_back(u.text);
  return out;
}

// Puts progress reports and partial results into one list, so that a test can check their order
// relative to each other. A partial is entered under the label "partial" with the number of
// utterances it carried and a total of 0. The callbacks hold a pointer to this object, so it must
// outlive the run that uses them.
struct Recorder {
  std::vector<Report> reports;
  std::vector<std::size_t> partials;
  ProgressFn progress() {
    return [this](std::string_view label, std::uint64_t done, std::uint64_t total) {
      reports.push_back({std::string(label), done, total});
    };
  }
  UtterancesFn partial() {
    return [this](const Utterances& u) {
      partials.push_back(u.size());
      reports.push_back({"partial", u.size(), 0});
    };
  }
};

// Ten seconds with noise at 1–2 s and 6–7 s; はい is said at 1.5 s and そう at 6.5 s.
struct TwoRegions {
  std::vector<float> samples = noise_bursts(160000, {{16000, 32000}, {96000, 112000}});
  // Members are initialised in the order they are declared, so `samples` has to stay above the
  // recogniser built from it.
  ScriptedRecogniser rec{samples};
  TwoRegions() { rec.words = {{1500, "はい"}, {6500, "そう"}}; }
};

TEST(Transcribe, ProgressOfATwoRegionFile) {
  {
    TwoRegions f;
    Recorder r;
    // A partial carries just the utterances of the region that has finished, so the second one
    // holds 1 and not 2. It arrives before the report that counts its region as done.
    const auto out = transcribe_quick(f.rec, f.samples, r.progress(), r.partial());
    EXPECT_EQ(texts(out), (std::vector<std::string>{"はい", "そう"}));
    EXPECT_EQ(r.reports, (std::vector<Report>{{"快速听写", 0, 2},
                                              {"partial", 1, 0},
                                              {"快速听写", 1, 2},
                                              {"partial", 1, 0},
                                              {"快速听写", 2, 2}}));
  }
  // The gaps 0–1.5 s (sounding), 1.8–6.5 s and 6.8–10 s (3 s or more) are listened to again.
  const std::vector<Report> regions = {{"听写", 0, 2},     {"听写", 1, 2},     {"听写", 2, 2},
                                       {"复查补漏", 1, 3}, {"复查补漏", 2, 3}, {"复查补漏", 3, 3}};
  {
    TwoRegions f;
    Recorder r;
    // Dictation announces itself with 0 of 2, while the gap pass sends its first report after its
    // first tile, as 1 of 3.
    const auto out = transcribe_denoised(f.rec, nullptr, f.samples, r.progress());
    EXPECT_EQ(texts(out), (std::vector<std::string>{"はい", "そう"}));
    EXPECT_EQ(r.reports, regions);
  }
  {
    TwoRegions f;
    CopyingDenoiser denoiser(f.rec, f.samples);
    Recorder r;
    // With a denoiser there is a third pass that checks the start of each utterance again, which
    // adds one report for each of the two utterances.
    const auto out = transcribe_denoised(f.rec, &denoiser, f.samples, r.progress());
    EXPECT_EQ(texts(out), (std::vector<std::string>{"はい", "そう"}));
    auto expected = regions;
    expected.push_back({"核对句首", 1, 2});
    expected.push_back({"核对句首", 2, 2});
    EXPECT_EQ(r.reports, expected);
    EXPECT_EQ(denoiser.inputs.size(), 1u);  // the whole track, once
  }
}

TEST(Transcribe, NoSpeechReportsOnce) {
  const std::vector<float> silence(80000, 0.0f);
  ScriptedRecogniser rec(silence);
  CopyingDenoiser denoiser(rec, silence);
  for (auto* d :
       {static_cast<denoise::Enhancer*>(nullptr), static_cast<denoise::Enhancer*>(&denoiser)}) {
    Recorder r;
    EXPECT_TRUE(transcribe_denoised(rec, d, silence, r.progress()).empty());
    // A single report with a total of 0 stands for the whole run; the later passes add nothing
    // when there are no regions.
    EXPECT_EQ(r.reports, (std::vector<Report>{{"听写", 0, 0}}));
  }
  Recorder r;
  EXPECT_TRUE(transcribe_quick(rec, silence, r.progress(), r.partial()).empty());
  EXPECT_EQ(r.reports, (std::vector<Report>{{"快速听写", 0, 0}}));
  // All three runs above share this recogniser, so an empty log shows that none of them asked it
  // for anything.
  EXPECT_TRUE(rec.calls.empty());
}

TEST(Transcribe, AFailedRegionIsSkippedAndReported) {
  TwoRegions f;
  // The first region begins at 780 ms, sample 12480, and falls under the limit. The second burst
  // starts at sample 96000, well above it, so its region is recognised.
  f.rec.fails = [](const Call& c) { return c.from < 32000; };
  Recorder r;
  testing::internal::CaptureStderr();
  const auto out = transcribe_quick(f.rec, f.samples, r.progress(), r.partial());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[asr] 片段 780–2200ms 识别失败,跳过:scripted failure\n");
  EXPECT_EQ(texts(out), std::vector<std::string>{"そう"});
  // The failed region still counts as done, so the progress reaches its total, but it sends no
  // partial.
  EXPECT_EQ(r.reports,
            (std::vector<Report>{
                {"快速听写", 0, 2}, {"快速听写", 1, 2}, {"partial", 1, 0}, {"快速听写", 2, 2}}));
}

// A gap exactly as long as min_gap counts, and one a millisecond shorter does not. In the overlap
// case the gap before "c" is measured from the end of "a" at 5000, which leaves 500 ms and no
// tile; measured from the end of "b" at 2000 it would be 3500 ms and wrongly give one.
TEST(GapTiles, Table) {
  struct Case {
    const char* what;
    std::vector<Utterance> list;
    std::uint32_t total_ms;
    std::uint32_t min_gap;
    // A tile is written as its start in milliseconds, its first sample and the sample just past
    // its end.
    std::vector<GapTile> tiles;
  };
  // Tiles keep 150 ms away from each end of the gap: 1000–4000 becomes 1150–3850 ms, which is
  // samples 18400–61600. Long stretches are cut every 12 s, so 1150–30850 is cut at 13150 and
  // 25150. When the gap ends at 25600, the last piece would be 25150–25450, only 300 ms, and is
  // left out.
  const std::vector<Case> cases = {
      {"3000 ms gap",
       {utt("a", 0, 1000), utt("b", 4000, 5000)},
       5000,
       3000,
       {{1150, 18400, 61600}}},
      {"2999 ms gap", {utt("a", 0, 1000), utt("b", 3999, 5000)}, 5000, 3000, {}},
      {"800 ms gap: one 500 ms tile",
       {utt("a", 0, 1000), utt("b", 1800, 2000)},
       2000,
       800,
       {{1150, 18400, 26400}}},
      {"799 ms gap", {utt("a", 0, 1000), utt("b", 1799, 2000)}, 2000, 800, {}},
      {"a 30 s gap: 12 s, 12 s and the rest",
       {utt("a", 0, 1000), utt("b", 31000, 32000)},
       32000,
       3000,
       {{1150, 18400, 210400}, {13150, 210400, 402400}, {25150, 402400, 493600}}},
      {"a rest under 400 ms is dropped",
       {utt("a", 0, 1000), utt("b", 25600, 26000)},
       26000,
       3000,
       {{1150, 18400, 210400}, {13150, 210400, 402400}}},
      {"before the first utterance", {utt("a", 1000, 2000)}, 2000, 800, {{150, 2400, 13600}}},
      {"after the last, up to the end", {utt("a", 0, 1000)}, 2000, 800, {{1150, 18400, 29600}}},
      {"overlapping utterances keep the furthest end",
       {utt("a", 0, 5000), utt("b", 1000, 2000), utt("c", 5500, 7000)},
       7000,
       800,
       {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gap_tiles(c.list, c.total_ms, 16 * static_cast<std::size_t>(c.total_ms), c.min_gap),
              c.tiles)
        << c.what;
  // Tiles stop at the samples there are.
  EXPECT_EQ(gap_tiles({}, 2000, 20000, 800), (std::vector<GapTile>{{150, 2400, 20000}}));
}

TEST(GapTiles, SoundedAndPlayheadOrder) {
  // An empty stretch does not count as sounding, and with a second argument of 0 even samples of
  // 0.5 do not.
  EXPECT_FALSE(sounded({}, 1.0f));
  EXPECT_FALSE(sounded(std::vector<float>(100, 0.5f), 0.0f));
  // 20·log10(0.0178) = −35.0; just above and below.
  EXPECT_TRUE(sounded(std::vector<float>(100, 0.0179f), 1.0f));
  EXPECT_FALSE(sounded(std::vector<float>(100, 0.0177f), 1.0f));

  std::vector<GapTile> tiles = {{1000, 0, 1}, {5000, 1, 2}, {9000, 2, 3}};
  // Tiles that start at or after the playhead come first in rising order, then the earlier ones
  // going backwards. In the second list the tile at 6000 equals the playhead and therefore leads,
  // and 5000 comes before 1000.
  order_by_playhead(tiles, 6000);
  EXPECT_EQ(tiles, (std::vector<GapTile>{{9000, 2, 3}, {5000, 1, 2}, {1000, 0, 1}}));
  tiles = {{1000, 0, 1}, {6000, 1, 2}, {7000, 2, 3}, {5000, 3, 4}};
  order_by_playhead(tiles, 6000);
  EXPECT_EQ(tiles, (std::vector<GapTile>{{6000, 1, 2}, {7000, 2, 3}, {5000, 3, 4}, {1000, 0, 1}}));
}

TEST(Rescue, WideGapsAlwaysNarrowOnesWhenSounding) {
  // Utterances at 0–1 s and 4–5 s: a silent 3 s gap is listened to again.
  std::vector<float> x = noise_bursts(96000, {{0, 16000}, {64000, 80000}});
  {
    ScriptedRecogniser rec(x);
    Recorder r;
    // The second after "b" is also a gap, but it is shorter than 3 s and silent, so the total is 1
    // and not 2.
    rescue_gaps(rec, {utt("a", 0, 1000), utt("b", 4000, 5000)}, x, std::nullopt, r.progress());
    EXPECT_EQ(rec.calls.front(), (Call{Track::raw, 18400, 61600}));
    EXPECT_EQ(r.reports, (std::vector<Report>{{"复查补漏", 1, 1}}));  // 5.15–5.85 s is silent
  }
  // A silent 2999 ms gap is not; a sounding one is.
  {
    ScriptedRecogniser rec(x);
    // The tile would end at 3849 ms, before the noise that starts at 4000, so the sound of the
    // next utterance does not make this gap count as sounding.
    rescue_gaps(rec, {utt("a", 0, 1000), utt("b", 3999, 5000)}, x, std::nullopt, {});
    EXPECT_TRUE(rec.calls.empty());
  }
  // Samples 30000–40000 are 1875–2500 ms, inside the tile, which makes the same 2999 ms gap worth
  // a call.
  for (std::size_t i = 30000; i < 40000; ++i) x[i] = 0.05f;
  {
    ScriptedRecogniser rec(x);
    rescue_gaps(rec, {utt("a", 0, 1000), utt("b", 3999, 5000)}, x, std::nullopt, {});
    ASSERT_FALSE(rec.calls.empty());
    EXPECT_EQ(rec.calls.front(), (Call{Track::raw, 18400, 61584}));
  }
}

TEST(Rescue, FoundWordsJoinTheList) {
  std::vector<float> x = noise_bursts(96000, {{0, 16000}, {64000, 80000}});
  ScriptedRecogniser rec(x);
  rec.words = {{2500, "ええ"}};
  const auto out = rescue_gaps(rec, {utt("a", 0, 1000), utt("b", 4000, 5000)}, x, std::nullopt, {});
  EXPECT_EQ(texts(out), (std::vector<std::string>{"a", "ええ", "b"}));
  // The time is counted from the start of the track. Counted from the tile, which starts at 1150,
  // it would be 1350.
  EXPECT_EQ(out[1].start_ms, 2500u);
}

TEST(BestEffort, HalvesFromFiveSeconds) {
  const std::vector<float> x(200000, 0.1f);
  // Nothing is scripted, so the calls show the splitting alone. A span of 80000 samples or more is
  // tried whole and then as two halves while depth remains: 160000 at depth 2 gives 1 + 2 + 4 = 7
  // calls, since its halves are still 80000 long, and at depth 1 it gives 1 + 2 = 3.
  for (const auto& [n, depth, calls] : {std::tuple<std::size_t, unsigned, std::size_t>{79999, 2, 1},
                                        {80000, 1, 3},
                                        {80000, 0, 1},
                                        {160000, 2, 7},
                                        {160000, 1, 3}}) {
    ScriptedRecogniser rec(x);
    best_effort(rec, std::span(x).first(n), 0, depth);
    EXPECT_EQ(rec.calls.size(), calls) << n << " samples at depth " << depth;
  }
  // The halves win only with more characters: a word each side of the middle, cut by no one.
  ScriptedRecogniser rec(x);
  // The middle of the span is at 2500 ms, between the two words. The second keeps its time of 4000
  // from the start of the span, which shows that the offset of its half is added back.
  rec.words = {{1000, "あ"}, {4000, "い"}};
  rec.fails = [](const Call& c) { return c.from == 0 && c.to == 80000; };  // the whole fails
  const auto halves = best_effort(rec, std::span(x).first(80000), 0, 1);
  EXPECT_EQ(texts(halves), (std::vector<std::string>{"あ", "い"}));
  EXPECT_EQ(halves[1].start_ms, 4000u);
}

TEST(BestOf, TheSecondaryWinsOnlyWithMore) {
  // Both tracks hold equal samples, so the results below can differ only through the Track marks
  // in the script.
  const std::vector<float> raw(32000, 0.1f), clean(32000, 0.1f);
  ScriptedRecogniser rec(raw);
  rec.add_clean(clean, 0);
  rec.words = {{500, "はい", Track::clean}};
  EXPECT_EQ(texts(best_of(rec, raw, std::span<const float>(clean), 0)),
            std::vector<std::string>{"はい"});
  // Two characters against two is a tie, and a tie stays with the primary track.
  rec.words = {{500, "はい", Track::clean}, {600, "ええ", Track::raw}};
  EXPECT_EQ(texts(best_of(rec, raw, std::span<const float>(clean), 0)),
            std::vector<std::string>{"ええ"});
  EXPECT_EQ(texts(best_of(rec, clean, std::nullopt, 0)), std::vector<std::string>{"はい"});
}

TEST(Finalize, Table) {
  struct Case {
    const char* what;
    Utterances in;
    std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> out;
  };
  // The pairs of cases show the limits on merging: up to 350 ms for a short fragment such as the
  // four characters of "世界です", up to 800 ms for two kana, and 42 characters for the merged text.
  // "とても長い次の文" follows without a pause and still stands alone, so closeness is not enough. The
  // length is counted in characters: 40 + 2 = 42 merges and 41 + 2 = 43 does not, although 42 kana
  // are 126 bytes.
  const std::vector<Case> cases = {
      {"overlap clamped, then one kana merged",
       {utt("今日は", 0, 1000), utt("ね", 900, 1500)},
       {{"今日はね", 0, 1500}}},
      {"an utterance clamped to nothing is dropped",
       {utt("長い文です", 0, 1000), utt("次", 1000, 1000), utt("とても長い次の文", 1000, 2000)},
       {{"長い文です", 0, 1000}, {"とても長い次の文", 1000, 2000}}},
      {"ッ merges after 5 s",
       {utt("まって", 0, 1000), utt("ッ", 6000, 6200)},
       {{"まってッ", 0, 6200}}},
      {"sorted by start and end",
       {utt("あとの文です", 3000, 4000), utt("まえの文です", 0, 1000)},
       {{"まえの文です", 0, 1000}, {"あとの文です", 3000, 4000}}},
      {"short fragment within 350 ms",
       {utt("こんにちは", 0, 1000), utt("世界です", 1350, 2000)},
       {{"こんにちは世界です", 0, 2000}}},
      {"but not after 351 ms",
       {utt("こんにちは", 0, 1000), utt("世界です", 1351, 2000)},
       {{"こんにちは", 0, 1000}, {"世界です", 1351, 2000}}},
      {"kana within 800 ms",
       {utt("そうです", 0, 1000), utt("よね", 1800, 2000)},
       {{"そうですよね", 0, 2000}}},
      {"but not three, past the short-fragment gap",
       {utt("そうです", 0, 1000), utt("ですね", 1351, 2000)},
       {{"そうです", 0, 1000}, {"ですね", 1351, 2000}}},
      {"three within 350 ms are a short fragment",
       {utt("そうです", 0, 1000), utt("ですね", 1350, 2000)},
       {{"そうですですね", 0, 2000}}},
      {"nor two kana after 801 ms",
       {utt("そうです", 0, 1000), utt("よね", 1801, 2000)},
       {{"そうです", 0, 1000}, {"よね", 1801, 2000}}},
      {"two kanji are no kana",
       {utt("そうです", 0, 1000), utt("本当", 1800, 2000)},
       {{"そうです", 0, 1000}, {"本当", 1800, 2000}}},
      {"42 characters at most",
       {utt(repeat("あ", 40), 0, 1000), utt("ねえ", 1100, 1300)},
       {{repeat("あ", 40) + "ねえ", 0, 1300}}},
      {"not 43",
       {utt(repeat("あ", 41), 0, 1000), utt("ねえ", 1100, 1300)},
       {{repeat("あ", 41), 0, 1000}, {"ねえ", 1100, 1300}}},
  };
  for (const auto& c : cases) {
    const auto out = finalize(c.in);
    std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> got;
    for (const auto& u : out) {
      got.emplace_back(u.text, u.start_ms, u.end_ms);
      // Merging has to join the character times along with the texts, or later lookups by
      // character would be out of step.
      EXPECT_EQ(u.char_ms.size(), tessoru_base::unicode::char_count(u.text)) << c.what;
    }
    EXPECT_EQ(got, c.out) << c.what;
  }
}

// Going from "天気" to "今日の天気" raises the characters from 2 to 5 and the kanji from 2 to 4.
// "きょうのてんき" is longer still but has no kanji, so it loses; an equal text also loses.
TEST(PreferRedecode, MoreCharactersAndNoFewerKanji) {
  EXPECT_TRUE(prefer_redecode("天気", Utterances{utt("今日の天気", 0, 1)}));
  EXPECT_FALSE(prefer_redecode("天気", Utterances{utt("きょうのてんき", 0, 1)}));
  EXPECT_FALSE(prefer_redecode("今日の天気", Utterances{utt("今日の天気", 0, 1)}));
  EXPECT_TRUE(prefer_redecode("", Utterances{utt("あ", 0, 1)}));
  EXPECT_FALSE(prefer_redecode("あ", Utterances{}));
  // The utterances are counted together: "今日" alone would only tie with "天気", while both make five
  // characters.
  EXPECT_TRUE(prefer_redecode("天気", Utterances{utt("今日", 0, 1), utt("の天気", 2, 3)}));
}

TEST(Transcribe, OnsetRecheckOnTheRawTrack) {
  // The clean track hears 天気 at 1.5 s; the raw one also 今日の just before it.
  std::vector<float> x = noise_bursts(64000, {{16000, 32000}});
  ScriptedRecogniser rec(x);
  // The gap before 天気 runs to 1500 ms, so its tile ends at 1350, before either raw word; the onset
  // check is what brings them in. A scripted word lasts 300 ms, so 天気 ends at 1800 and the window
  // is 1100–1900 ms, samples 17600–30400.
  rec.words = {{1400, "今日", Track::raw}, {1450, "の", Track::raw}, {1500, "天気"}};
  CopyingDenoiser denoiser(rec, x);
  setenv("ASR_DEBUG_ONSET", "", 1);
  testing::internal::CaptureStderr();
  const auto out = transcribe_denoised(rec, &denoiser, x, {});
  const std::string err = testing::internal::GetCapturedStderr();
  // The environment belongs to the process, so the variable is removed before later tests can
  // print to stderr because of it.
  unsetenv("ASR_DEBUG_ONSET");
  EXPECT_EQ(texts(out), std::vector<std::string>{"今日の天気"});
  EXPECT_EQ(out[0].start_ms, 1400u);
  EXPECT_EQ(err, "[onset]    1.50s 原文=天気 | 重解=今日の天気 | 采纳=true\n");
  // The window: 400 ms before the utterance, 100 ms after it.
  EXPECT_NE(std::find(rec.calls.begin(), rec.calls.end(), Call{Track::raw, 17600, 30400}),
            rec.calls.end());
}

// The word starts at 300 ms, less than the 400 ms lead. The start must stop at 0, because 300 −
// 400 would wrap round in unsigned milliseconds. The end is 600 + 100 = 700 ms.
TEST(Transcribe, OnsetWindowStartsAtZero) {
  std::vector<float> x = noise_bursts(64000, {{1600, 16000}});
  ScriptedRecogniser rec(x);
  rec.words = {{300, "はい"}};
  CopyingDenoiser denoiser(rec, x);
  const auto out = transcribe_denoised(rec, &denoiser, x, {});
  ASSERT_EQ(texts(out), std::vector<std::string>{"はい"});
  EXPECT_NE(std::find(rec.calls.begin(), rec.calls.end(), Call{Track::raw, 0, 16 * 700}),
            rec.calls.end());
}

TEST(Refine, NearestGapsFirstRawPrimaryCleanSecondary) {
  // Cues at 0–1 s, 5–6 s and 10–11 s of 12 s; the learner is at 7 s.
  std::vector<float> x = noise_bursts(192000, {{0, 16000}, {80000, 96000}, {160000, 176000}});
  const Utterances cues = {utt("a", 0, 1000), utt("b", 5000, 6000), utt("c", 10000, 11000)};
  ScriptedRecogniser rec(x);
  // The first word is heard only on the clean track and the second only on the raw one, so both
  // turn up only if each tile is tried on both tracks.
  rec.words = {{3000, "はい", Track::clean}, {8000, "ええ", Track::raw}};
  CopyingDenoiser denoiser(rec, x);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
  std::vector<std::string> tiles;
  const auto found = refine_gaps(
      rec, &denoiser, x, cues, 7000,
      [&](std::uint64_t done, std::uint64_t total) { steps.emplace_back(done, total); },
      [&](const Utterances& u) { tiles.push_back(texts(u).front()); });
  // Gaps 1.15–4.85 s and 6.15–9.85 s (11.15–11.85 s is silent): both before the playhead, the
  // nearest first.
  EXPECT_EQ(tiles, (std::vector<std::string>{"ええ", "はい"}));
  // The callbacks follow the order of listening, but the returned list is in order of time.
  EXPECT_EQ(texts(found), (std::vector<std::string>{"はい", "ええ"}));
  EXPECT_EQ(steps, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 2}, {1, 2}, {2, 2}}));
  // The denoiser hears half a second before each tile.
  ASSERT_EQ(denoiser.inputs.size(), 2u);
  // The difference of pointers is an offset into x: 98400 − 8000 = 90400.
  EXPECT_EQ(denoiser.inputs[0].data() - x.data(), 16 * 6150 - 8000);
}

TEST(Refine, NoGapsNoCallbacks) {
  std::vector<float> x = noise_bursts(48000, {{0, 48000}});
  ScriptedRecogniser rec(x);
  const Utterances cues = {utt("a", 0, 1000), utt("b", 1700, 2500), utt("c", 3200, 3000)};
  bool called = false;
  // The track sounds throughout, so only length can rule the gaps out: 1000–1700 and 2500–3200 are
  // 700 ms each, under the 800 ms needed. The last cue ends before it starts, and its end at 3000
  // is also the end of the track, which leaves no gap there.
  const auto found = refine_gaps(
      rec, nullptr, x, {utt("a", 0, 1000), utt("b", 1700, 2500), utt("c", 3200, 3000)}, 0,
      [&](std::uint64_t, std::uint64_t) { called = true; },
      [&](const Utterances&) { called = true; });
  EXPECT_TRUE(found.empty());
  EXPECT_FALSE(called);
  EXPECT_TRUE(rec.calls.empty());
}

}  // namespace
}  // namespace tessoru_asr_jp
