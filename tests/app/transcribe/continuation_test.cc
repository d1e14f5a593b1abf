// Joining recognised utterances that continue one another, over Debian's UniDic (the predicates
// depend on the real dictionary's parts of speech).

#include "app/transcribe/continuation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/unicode.h"
#include "fixtures/mini_unidic.h"

namespace {

using tessoru_asr_jp::Utterances;
using tessoru_asr_jp::segment::Utterance;

// The dictionary is loaded once for the whole suite and shared by its tests. ja_ stays null where
// Debian's UniDic is missing, and SetUp then skips each test instead of failing it.
class Continuation : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!tessoru_test::have_debian_unidic()) return;
    auto ja = tessoru_lang_ja::JapaneseProvider::try_new(tessoru_test::debian_unidic_dir());
    // ASSERT_TRUE returns from this function on failure, so the dereference below is reached only
    // with a loaded provider.
    ASSERT_TRUE(ja) << ja.error();
    ja_ = new tessoru_lang_ja::JapaneseProvider(std::move(*ja));
  }
  static void TearDownTestSuite() {
    delete ja_;
    ja_ = nullptr;
  }
  void SetUp() override {
    if (ja_ == nullptr) GTEST_SKIP() << "Debian's UniDic is not installed";
  }

  static inline tessoru_lang_ja::JapaneseProvider* ja_ = nullptr;
};

// An utterance with one time per character, spread over [start, end).
Utterance utterance(const std::string& text, std::uint32_t start, std::uint32_t end) {
  Utterance u{text, {}, start, end};
  const std::size_t n = tessoru_base::unicode::char_count(text);
  // Multiplying before dividing keeps the spread even: three characters over 2300 to 2900 get
  // 2300, 2500 and 2700. An empty text never enters the loop, so nothing is divided by zero.
  for (std::size_t i = 0; i < n; ++i)
    u.char_ms.push_back(start + static_cast<std::uint32_t>((end - start) * i / n));
  return u;
}

TEST_F(Continuation, ThePauseAndEachPredicateDecide) {
  const std::string open = "雨が降ったので";                        // 7 characters, open ending
  const std::string said = "出かけないことにしました";              // 12
  const std::string forty_one = said + said + said + "出かけない";  // 41
  struct Case {
    const char* why;
    std::string last, cur;
    std::uint32_t gap;
    bool merged;
  };
  // The pause bound is inclusive: ですね still joins after 1500 ms but not after 1600, and から歩きます
  // stays apart at 1501. The open ending rows keep the gap at 200 ms so that only the joined
  // length varies: 7 + 41 = 48 characters merge, one more does not.
  const Case cases[] = {
      {"auxiliary head", "今日はいい天気", "ですね", 800, true},
      {"auxiliary head, long pause", "今日はいい天気", "ですね", 1600, false},
      {"auxiliary head, pause at the bound", "今日はいい天気", "ですね", 1500, true},
      {"particle head", "明日", "も来る", 300, true},
      {"noun then case particle", "駅", "から歩きます", 500, true},
      {"noun then case particle, long pause", "駅", "から歩きます", 1501, false},
      {"open ending", "食べて", "寝た", 200, true},
      {"open ending, 48 characters", open, forty_one, 200, true},
      {"open ending, 49 characters", open, forty_one + "よ", 200, false},
      {"nothing continues", "はい", "そうです", 100, false},
  };
  for (const Case& c : cases) {
    const Utterance last = utterance(c.last, 0, 1500);
    // The gap counts from the end of the first cue, so a gap of 300 puts the second at 1800 to
    // 2400.
    const Utterance cur = utterance(c.cur, 1500 + c.gap, 1500 + c.gap + 600);
    const Utterances out = tessoru::merge_continuation_cues({last, cur}, *ja_);
    if (!c.merged) {
      EXPECT_EQ(out, (Utterances{last, cur})) << c.why;
      continue;
    }
    ASSERT_EQ(out.size(), 1u) << c.why;
    EXPECT_EQ(out[0].text, c.last + c.cur) << c.why;
    EXPECT_EQ(out[0].start_ms, 0u);
    EXPECT_EQ(out[0].end_ms, cur.end_ms) << c.why;
    // Character times are joined as they were, neither shifted nor spread anew over the merged
    // cue.
    std::vector<std::uint32_t> times = last.char_ms;
    times.insert(times.end(), cur.char_ms.begin(), cur.char_ms.end());
    EXPECT_EQ(out[0].char_ms, times) << c.why;
  }
}

TEST_F(Continuation, MergesIntoTheLastKeptCueAndKeepsTheLaterEnd) {
  // ですね overlaps the cue before it (no pause); よ then joins the merged cue. The later end of
  // the two stays.
  const Utterances out = tessoru::merge_continuation_cues(
      {utterance("今日はいい天気", 0, 2000), utterance("ですね", 1800, 1900),
       utterance("よ", 2500, 2700), utterance("はい", 2800, 3000)},
      *ja_);
  // はい starts only 100 ms after the merged cue and still stays apart, since a short pause alone
  // joins nothing.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].text, "今日はいい天気ですねよ");
  EXPECT_EQ(out[0].end_ms, 2700u);
  // 7 + 3 + 1 characters, each still with its own time.
  EXPECT_EQ(out[0].char_ms.size(), 11u);
  EXPECT_EQ(out[1].text, "はい");
  EXPECT_TRUE(tessoru::merge_continuation_cues({}, *ja_).empty());
}

}  // namespace
