#include "core/subtitle.h"

#include <gtest/gtest.h>

#include <string>

namespace sub = tessoru_core::subtitle;
using sub::Cue;

namespace {

Cue cue(std::string text, std::uint32_t start, std::uint32_t end,
        std::optional<std::string> speaker = std::nullopt) {
  return Cue{std::move(text), std::move(speaker), start, end};
}

}  // namespace

TEST(SubtitleTime, Stamps) {
  struct Case {
    std::string_view stamp;
    std::optional<std::uint32_t> ms;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"00:01:02,500", 62'500},
           {"0:00:03.25", 3'250},  // ASS centiseconds
           {"01:02.5", 62'500},
           {"5", 5'000},
           {"1:02:03,4", 3'723'400},
           {"00:00:01.123456", 1'123},
           {"00:00:01,", 1'000},
           {" 90:00 ", 5'400'000},  // no field is limited to two digits
           {"+1:+02", 62'000},
           {"00:00:01,2x5", 1'250},  // the fraction keeps its digits only
           {"1193:02:47,295", 4'294'967'295},
           {"1193:02:47,296", std::nullopt},  // one past 32 bits
           {"4294968", std::nullopt},         // seconds beyond 4,294,967
           {"00:00:01,99999999999", std::nullopt},
           {"1:2:3:4", std::nullopt},
           {"1:-2", std::nullopt},
           {"::", std::nullopt},
           {"", std::nullopt},
           {"+", std::nullopt},
           {"++1", std::nullopt},
           {"1.5.3", std::nullopt},
       })
    EXPECT_EQ(sub::parse_ts(c.stamp), c.ms) << c.stamp;
}

TEST(SubtitleTime, ArrowLines) {
  using Times = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  EXPECT_EQ(sub::parse_arrow_line("00:00:01,000 --> 00:00:02,500"), (Times{{1000, 2500}}));
  EXPECT_EQ(sub::parse_arrow_line("00:01.000-->00:02.000 align:start line:0"),
            (Times{{1000, 2000}}));
  EXPECT_EQ(sub::parse_arrow_line("1 --> \u3000 2\u3000x"), (Times{{1000, 2000}}));
  EXPECT_EQ(sub::parse_arrow_line("00:00:01,000 -->   "), std::nullopt);
  EXPECT_EQ(sub::parse_arrow_line("x --> 00:00:02,000"), std::nullopt);
  EXPECT_EQ(sub::parse_arrow_line("00:00:01,000 00:00:02,000"), std::nullopt);
}

TEST(SubtitleFormat, SniffsFromTheText) {
  EXPECT_EQ(sub::sniff("\n\n  WEBVTT\n\n1\n"), sub::Format::webvtt);
  EXPECT_EQ(sub::sniff("webvtt\n"), sub::Format::srt);
  EXPECT_EQ(sub::sniff("[Script Info]\nTitle: x\n"), sub::Format::ass);
  EXPECT_EQ(sub::sniff("foo\n[Events]\n"), sub::Format::ass);
  EXPECT_EQ(sub::sniff("Dialogue: 0,0:00:01.00,0:00:02.00,,,0,0,0,,x"), sub::Format::ass);
  EXPECT_EQ(sub::sniff("1\n00:00:01,000 --> 00:00:02,000\nx\n"), sub::Format::srt);

  // Only the first 2,048 characters are looked at (characters, not bytes).
  const std::string late = std::string(2048, 'x') +
                           "\n[Events]\nDialogue: 0,0:00:01.00,0:00:02.00"
                           ",Default,,0,0,0,,こんにちは\n";
  EXPECT_EQ(sub::sniff(late), sub::Format::srt);
  EXPECT_TRUE(sub::parse(late).empty());
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += "あ";  // 1,800 bytes over 2,048, 600 characters
  EXPECT_EQ(sub::sniff(wide + "[Events]"), sub::Format::ass);
}

TEST(SubtitleBlocks, RunsOfNonBlankLines) {
  const auto blocks = sub::split_blocks(
      "\xEF\xBB\xBF\xEF\xBB\xBF"
      "1\r\r\n a \n \t\n\n2\nb\r");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], (std::vector<std::string_view>{"1", " a "}));
  EXPECT_EQ(blocks[1], (std::vector<std::string_view>{"2", "b"}));
  EXPECT_TRUE(sub::split_blocks("").empty());
  EXPECT_TRUE(sub::split_blocks("\n \n\u3000\n").empty());
}

TEST(SubtitleClean, MarkupEscapesAndSpeakers) {
  struct Case {
    std::string_view raw, text;
    std::optional<std::string> speaker;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"<i>まあ</i>{\\an8}ね", "まあね", {}},
           {"a\\Nb", "a b", {}},
           {"a\\nb\\hc", "a b c", {}},
           {"a\\\\Nb", "a\\ b", {}},  // the first backslash stays, the second makes a break
           {"a\\xb", "a\\xb", {}},
           {"♪ラララ♪", "ラララ", {}},
           {"♩ラ♬", "♩ラ", {}},
           {"3 > 2", "3 > 2", {}},
           {"{a{b}c}d}e", "de", {}},
           {"<b>x<y", "x", {}},  // an unclosed tag runs to the end
           {" 東京\u3000\u3000大阪\n京都 ", "東京 大阪 京都", {}},
           {"（太郎）行くぞ", "行くぞ", "太郎"},
           {"太郎：行くぞ", "行くぞ", "太郎"},
           {"太郎: 行くぞ", "行くぞ", "太郎"},
           {"(Tom) Hi", "Hi", "Tom"},
           {"【ナレーション】 昔々", "昔々", "ナレーション"},
           {"（太郎）", "（太郎）", {}},  // nothing follows the bracket
           {"（）行くぞ", "（）行くぞ", {}},
           {"（一二三四五六七八九十一二三）行く", "（一二三四五六七八九十一二三）行く", {}},
           {"（一二三四五六七八九十一二）行く", "行く", "一二三四五六七八九十一二"},
           {"10:30に集合", "10:30に集合", {}},
           {"Mr Smith: hello", "Mr Smith: hello", {}},  // a name holds no blank
           {"太郎:", "太郎:", {}},
           {"（太郎）\u3000花子：行くぞ", "花子：行くぞ", "太郎"},
       }) {
    const auto cleaned = sub::clean(c.raw);
    EXPECT_EQ(cleaned.text, c.text) << c.raw;
    EXPECT_EQ(cleaned.speaker, c.speaker) << c.raw;
  }
}

TEST(SubtitleClean, KeepingLines) {
  EXPECT_EQ(sub::clean("（太郎）行くぞ\n  走  吧 \n\n", sub::Lines::keep),
            (sub::Cleaned{"行くぞ\n走 吧", "太郎"}));
  EXPECT_EQ(sub::clean("行くぞ\\N走吧\\nです", sub::Lines::keep),
            (sub::Cleaned{"行くぞ\n走吧 です", {}}));
  // The label is looked for on the first line only.
  EXPECT_EQ(sub::clean("行くぞ\n太郎：走吧", sub::Lines::keep),
            (sub::Cleaned{"行くぞ\n太郎：走吧", {}}));
  EXPECT_EQ(sub::clean("（太郎）\n行くぞ", sub::Lines::keep),
            (sub::Cleaned{"（太郎）\n行くぞ", {}}));
}

TEST(SubtitleClean, CuesNeedALetterOrDigitAndTime) {
  std::vector<Cue> cues;
  sub::push_cue(cues, 1000, 2000, "♪♪");
  sub::push_cue(cues, 1000, 2000, "…！？");
  sub::push_cue(cues, 2000, 2000, "はい");
  sub::push_cue(cues, 3000, 2000, "はい");
  EXPECT_TRUE(cues.empty());
  for (std::string_view raw : {"あ", "漢", "x", "7", "Ⅳ", "①"}) sub::push_cue(cues, 1, 2, raw);
  EXPECT_EQ(cues.size(), 6u);
}

TEST(SubtitleParse, Srt) {
  EXPECT_EQ(sub::parse("12\n00:00:01,000 --> 00:00:02,500\nHello\nworld\n"),
            (std::vector{cue("Hello world", 1000, 2500)}));
  // The first "-->" line of a block counts, whether or not it reads; the number line is ignored;
  // a block whose end is not after its start gives nothing.
  EXPECT_EQ(sub::parse("1\nbad --> time\n00:00:03,000 --> 00:00:04,000\nx\n\n"
                       "2\n00:00:05,000 --> 00:00:05,000\ny\n\n"
                       "3\n00:00:07,000 --> 00:00:06,000\nz\n\n"
                       "00:00:08,000 --> 00:00:09,000\nw\n"),
            (std::vector{cue("w", 8000, 9000)}));
  EXPECT_TRUE(sub::parse("").empty());
  EXPECT_TRUE(sub::parse("just some text\n").empty());
}

TEST(SubtitleParse, WebVtt) {
  const auto cues = sub::parse(
      "WEBVTT\n\nNOTE a comment --> with an arrow\n\n  STYLE\n00:00:00.000 --> 00:00:09.000\n"
      "::cue {}\n\nREGION\n\nintro\n00:00:01.000 --> 00:00:02.000 line:0\n<v 太郎>おはよう\n\n"
      "00:03.000 --> 00:04.000\nNOTE is text here\n");
  EXPECT_EQ(cues, (std::vector{cue("おはよう", 1000, 2000), cue("NOTE is text here", 3000, 4000)}));
}

TEST(SubtitleParse, Ass) {
  EXPECT_EQ(sub::parse("[Script Info]\n[Events]\n"
                       "Dialogue: 0,0:00:01.00,0:00:02.50,Default,花子,0,0,0,,こんにちは,元気?\n"),
            (std::vector{cue("こんにちは,元気?", 1000, 2500, "花子")}));

  // The actor column of an event format line; the styles format line leaves the layout alone; an
  // event with too few fields is ignored; the name column replaces a label cleaning found.
  const auto cues = sub::parse(
      "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, Start\n"
      "[Events]\n"
      "FORMAT: Layer, Start, End, Style, Actor, MarginL, MarginR, MarginV, Effect, Text\n"
      "Comment: 0,0:00:00.00,0:00:09.00,Default,x,0,0,0,,ignored\n"
      "dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,（太郎）行く\n"
      "Dialogue: 0,0:00:01.00,0:00:02.00,Default,花子,0,0,0,,{\\i1}はい\\Nそう\n"
      "Dialogue: 0,0:00:05.00,0:00:06.00,Default,次郎,0,0,0,,（太郎）来る\n"
      "Dialogue: 0,0:00:07.00,0:00:08.00,Default,花子\n"
      "Dialogue: 0,0:00:07.00,0:00:08.00,Default,花子,0,0,0,,♪\n");
  EXPECT_EQ(cues, (std::vector{cue("はい そう", 1000, 2000, "花子"),
                               cue("行く", 3000, 4000, "太郎"), cue("来る", 5000, 6000, "次郎")}));

  // A layout that moves the times: start and end come from the columns the format line names.
  EXPECT_EQ(sub::parse("[Events]\nFormat: Start, Name, End, Text\n"
                       "Dialogue: 0:00:01.00,,0:00:02.00,a,b\n"),
            (std::vector{cue("a,b", 1000, 2000)}));
  // A format line without the start column: the standard position is beyond the pieces.
  EXPECT_TRUE(sub::parse("[Events]\nFormat: Text\nDialogue: 0,0:00:01.00,0:00:02.00,x\n").empty());
}

TEST(SubtitleParse, OrderAndMerging) {
  const auto srt = [](std::string_view a, std::string_view b, std::string_view c,
                      std::string_view d) {
    return std::string("00:00:") + std::string(a) + " --> 00:00:" + std::string(b) + "\n" +
           std::string(c) + "\n\n00:00:" + std::string(d) + "\n";
  };
  EXPECT_EQ(sub::parse(srt("01,000", "02,000", "はい", "02,150 --> 00:00:03,000\nはい")),
            (std::vector{cue("はい", 1000, 3000)}));
  EXPECT_EQ(sub::parse(srt("01,000", "02,000", "はい", "02,201 --> 00:00:03,000\nはい")).size(),
            2u);
  EXPECT_EQ(
      sub::parse(srt("01,000", "02,000", "A：はい", "02,150 --> 00:00:03,000\nB：はい")).size(),
      2u);
  // A merged cue keeps the later of the two ends; equal times keep file order.
  EXPECT_EQ(sub::parse(srt("01,000", "05,000", "x", "02,000 --> 00:00:03,000\nx")),
            (std::vector{cue("x", 1000, 5000)}));
  EXPECT_EQ(sub::parse("00:00:05,000 --> 00:00:06,000\nc\n\n00:00:01,000 --> 00:00:02,000\nb\n\n"
                       "00:00:01,000 --> 00:00:02,000\na\n\n00:00:01,000 --> 00:00:01,500\nz\n"),
            (std::vector{cue("z", 1000, 1500), cue("b", 1000, 2000), cue("a", 1000, 2000),
                         cue("c", 5000, 6000)}));
}

TEST(SubtitleParse, MergingNearTheEndOfTime) {
  // The retained end plus the 200 ms gap is past 32 bits; the repeat still merges.
  const auto cues = sub::parse(
      "1193:02:47,000 --> 1193:02:47,200\nはい\n\n1193:02:47,250 --> 1193:02:47,295\nはい\n");
  EXPECT_EQ(cues, (std::vector{cue("はい", 4'294'967'000, 4'294'967'295)}));
}

TEST(SubtitleParse, KeepingLines) {
  EXPECT_EQ(sub::parse_keeping_lines("1\n00:00:01,000 --> 00:00:03,000\n（太郎）行くぞ\n走吧\n"),
            (std::vector{cue("行くぞ\n走吧", 1000, 3000, "太郎")}));
  EXPECT_EQ(sub::parse("1\n00:00:01,000 --> 00:00:03,000\n（太郎）行くぞ\n走吧\n"),
            (std::vector{cue("行くぞ 走吧", 1000, 3000, "太郎")}));
}
