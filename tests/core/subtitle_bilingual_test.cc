#include "core/subtitle_bilingual.h"

#include <gtest/gtest.h>

#include <string>

namespace sub = tessoru_core::subtitle;
using sub::Cue;

namespace {

Cue cue(std::string text, std::uint32_t start, std::uint32_t end) {
  return Cue{std::move(text), std::nullopt, start, end};
}

std::vector<std::string> texts(const std::vector<Cue>& cues) {
  std::vector<std::string> out;
  for (const Cue& c : cues) out.push_back(c.text);
  return out;
}

// `bilingual` cues holding a Japanese and a Chinese line, then Japanese-only ones up to `total`.
std::vector<Cue> mixed(int bilingual, int total) {
  std::vector<Cue> cues;
  for (int i = 0; i < total; ++i) {
    const auto t = static_cast<std::uint32_t>(i * 1000);
    cues.push_back(cue(i < bilingual ? "行くぞ\n走吧" : "行くぞ", t, t + 900));
  }
  return cues;
}

}  // namespace

TEST(SubtitleBilingual, SplitsTheLinesOfEachCue) {
  const auto split = sub::split_bilingual({Cue{"行くぞ\r\n  走吧 \n\n", "太郎", 1000, 3000}});
  ASSERT_TRUE(split);
  EXPECT_EQ(split->japanese, (std::vector{Cue{"行くぞ", "太郎", 1000, 3000}}));
  EXPECT_EQ(split->translation, (std::vector{Cue{"走吧", "太郎", 1000, 3000}}));

  // Kanji alone is a translation line, kana anywhere makes it Japanese, and so does English.
  const auto kinds =
      sub::split_bilingual({cue("本日は晴天\n本日晴天\nIt is fine\nカタカナ・ー", 0, 1000),
                            cue("はい\n是", 1000, 2000)});
  ASSERT_TRUE(kinds);
  EXPECT_EQ(texts(kinds->japanese),
            (std::vector<std::string>{"本日は晴天 It is fine カタカナ・ー", "はい"}));
  EXPECT_EQ(texts(kinds->translation), (std::vector<std::string>{"本日晴天", "是"}));
}

TEST(SubtitleBilingual, NeedsSixInTenBilingual) {
  EXPECT_FALSE(sub::split_bilingual(mixed(5, 10)));
  const auto six = sub::split_bilingual(mixed(6, 10));
  ASSERT_TRUE(six);
  EXPECT_EQ(six->japanese.size(), 10u);
  EXPECT_EQ(six->translation.size(), 6u);  // shorter than the Japanese list
  EXPECT_FALSE(sub::split_bilingual({}));
  EXPECT_FALSE(sub::split_bilingual({cue("行くぞ 走吧", 0, 1000)}));  // one line per cue
  EXPECT_FALSE(sub::split_bilingual({cue("走吧", 0, 1000)}));         // nothing Japanese
}

TEST(SubtitleBilingual, AlignsByOverlapOfTheShorter) {
  struct Case {
    std::vector<Cue> translations;
    std::optional<std::string> tr;
  };
  const Cue base = cue("x", 1000, 3000);
  for (const Case& c : std::initializer_list<Case>{
           {{cue("a", 1500, 3500)}, "a"},  // overlap 1,500 of 2,000
           {{cue("a", 2000, 4000)}, {}},   // overlap 1,000 of 2,000
           {{cue("a", 2500, 2800)}, "a"},  // inside the cue
           {{cue("a", 1000, 2000), cue("b", 2000, 3000)}, "a b"},
           {{cue("a", 0, 1000)}, {}},     // ends at the cue's start
           {{cue("a", 3000, 4000)}, {}},  // starts at its end
           {{cue("a", 0, 1000), cue("b", 1100, 2900), cue("c", 3000, 9000)}, "b"},
       }) {
    const auto got = sub::align({base}, c.translations);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], c.tr) << (c.tr ? *c.tr : "none");
  }
  EXPECT_EQ(sub::align({base, base}, {}), (std::vector<std::optional<std::string>>(2)));
  EXPECT_TRUE(sub::align({}, {base}).empty());
}

TEST(SubtitleBilingual, LongEarlyTranslationIsNotSkipped) {
  // Sorted by start, the ends are not: the first translation outlasts the second, which ends
  // before the cue starts. The first still overlaps the cue entirely.
  const std::vector<Cue> translations{cue("long", 0, 10'000), cue("short", 100, 200),
                                      cue("later", 9'000, 9'500)};
  const auto got = sub::align({cue("x", 5000, 6000), cue("y", 9'000, 9'500)}, translations);
  EXPECT_EQ(got, (std::vector<std::optional<std::string>>{"long", "long later"}));

  // Each cue equals checking every translation that starts before its end, in list order.
  std::vector<Cue> many;
  for (std::uint32_t i = 0; i < 200; ++i) {
    many.push_back(cue(std::to_string(i), i * 37 % 5000, i * 37 % 5000 + (i % 7) * 400 + 1));
  }
  std::stable_sort(many.begin(), many.end(),
                   [](const Cue& a, const Cue& b) { return a.start_ms < b.start_ms; });
  std::vector<Cue> cues;
  for (std::uint32_t t = 0; t < 5000; t += 250) cues.push_back(cue("c", t, t + 300));
  const auto aligned = sub::align(cues, many);
  for (std::size_t c = 0; c < cues.size(); ++c) {
    std::optional<std::string> expected;
    for (const Cue& t : many) {
      const auto overlap = std::int64_t{std::min(cues[c].end_ms, t.end_ms)} -
                           std::int64_t{std::max(cues[c].start_ms, t.start_ms)};
      const auto shorter = std::min(cues[c].end_ms - cues[c].start_ms, t.end_ms - t.start_ms);
      if (t.start_ms >= cues[c].end_ms || overlap * 10 < std::int64_t{shorter} * 7) continue;
      expected = expected ? *expected + " " + t.text : t.text;
    }
    EXPECT_EQ(aligned[c], expected) << c;
  }
}
