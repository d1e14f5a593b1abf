/*
 * Checks how subtitle text and an optional translation file become cues with an optional
 * translation each. The tests build SRT text in memory, pass it to cues_for and compare the
 * result. Translations come from the subtitle itself when it is bilingual, and otherwise from cues
 * of the other file that overlap in time.
 */
#include "media/cues.h"

#include <gtest/gtest.h>

namespace media = tessoru::media;
using tessoru_core::subtitle::Cue;

namespace {

// Numbers the cues from 1 and ends each with a blank line, so callers give only times and text. A
// newline inside the text stays within its cue.
std::string srt(std::initializer_list<std::pair<std::string_view, std::string_view>> cues) {
  std::string out;
  int n = 0;
  for (const auto& [times, text] : cues) {
    out += std::to_string(++n) + "\n" + std::string(times) + "\n" + std::string(text) + "\n\n";
  }
  return out;
}

// Keeps only the translations, in cue order; an empty optional marks a cue without one.
std::vector<std::optional<std::string>> translations(const std::vector<media::TranslatedCue>& c) {
  std::vector<std::optional<std::string>> out;
  for (const auto& t : c) out.push_back(t.tr);
  return out;
}

}  // namespace

TEST(CuesFor, BilingualSubtitleGivesItsOwnTranslations) {
  const std::string bilingual = srt({{"00:00:01,000 --> 00:00:03,000", "（太郎）行くぞ\n走吧"},
                                     {"00:00:04,000 --> 00:00:05,000", "はい\\N好的"}});
  const std::string file = srt({{"00:00:01,000 --> 00:00:03,000", "别的"}});
  // The file's cue has exactly the times of the first one, yet its text is not used: the
  // subtitle's own second lines win. The name in brackets moves to the speaker, and a literal \N
  // splits lines just as a newline does.
  const auto cues = media::cues_for(bilingual, file);
  EXPECT_EQ(cues, (std::vector<media::TranslatedCue>{{Cue{"行くぞ", "太郎", 1000, 3000}, "走吧"},
                                                     {Cue{"はい", {}, 4000, 5000}, "好的"}}));
}

TEST(CuesFor, TranslationFileAlignedByOverlap) {
  // The 70 % examples against one cue of 1,000–3,000 ms.
  const std::string japanese = srt({{"00:00:01,000 --> 00:00:03,000", "行くぞ"},
                                    {"00:00:10,000 --> 00:00:12,000", "来い"},
                                    {"00:00:20,000 --> 00:00:22,000", "はい"}});
  // The first pair shares 1,500 to 3,000 ms, 1,500 of 2,000 or 75 %, and matches. The second
  // shares 1,000 of 2,000, 50 %, and does not. The last two each fill half of their Japanese cue
  // but lie wholly inside it, so both count and are joined with a space.
  const std::string chinese = srt({{"00:00:01,500 --> 00:00:03,500", "走吧"},
                                   {"00:00:11,000 --> 00:00:13,000", "过来"},
                                   {"00:00:20,000 --> 00:00:21,000", "是"},
                                   {"00:00:21,000 --> 00:00:22,000", "的"}});
  const auto cues = media::cues_for(japanese, chinese);
  ASSERT_EQ(cues.size(), 3u);
  EXPECT_EQ(translations(cues), (std::vector<std::optional<std::string>>{"走吧", {}, "是 的"}));
  EXPECT_EQ(cues[0].cue, (Cue{"行くぞ", {}, 1000, 3000}));

  // No file, or one that holds no cues, leaves every translation empty but still returns all three
  // Japanese cues.
  EXPECT_EQ(translations(media::cues_for(japanese, std::nullopt)),
            (std::vector<std::optional<std::string>>(3)));
  EXPECT_EQ(translations(media::cues_for(japanese, "not a subtitle")),
            (std::vector<std::optional<std::string>>(3)));
  EXPECT_TRUE(media::cues_for("", chinese).empty());
}

TEST(CuesFor, FewBilingualCuesKeepTheirLinesJoined) {
  // One bilingual cue of two: no split, the lines are one text and the file's translation counts.
  const std::string subtitle = srt({{"00:00:01,000 --> 00:00:02,000", "行くぞ\n走吧"},
                                    {"00:00:03,000 --> 00:00:04,000", "はい"}});
  // The file has a cue only for the second time span, so the first cue stays without a translation
  // even though its text holds a Chinese line.
  const auto cues = media::cues_for(subtitle, srt({{"00:00:03,000 --> 00:00:04,000", "好"}}));
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_EQ(cues[0].cue.text, "行くぞ 走吧");
  EXPECT_EQ(translations(cues), (std::vector<std::optional<std::string>>{{}, "好"}));
}
