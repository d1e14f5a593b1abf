/*
 * Tests the sentence splitter in two ways: tables of hand-worked cases, and random texts compared
 * with a plain second implementation of the same rules. A result holds the trimmed text, a
 * paragraph number and the offset of its first character in the whole input. Sentences end at end
 * marks, at line feeds and at some full stops, and are then cut again before bullets. A change to
 * the rules has to be made in both the splitter and the reference here, or the random comparison
 * fails.
 */
#include "core/sentence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/unicode.h"

namespace sentence = tessoru_core::sentence;
using sentence::Sentence;

TEST(Sentence, Splits) {
  struct Case {
    std::string_view text;
    std::vector<Sentence> sentences;
  };
  // Offsets count code points: 次 after 😀。 is at 2, where bytes would give 7. Closing quotes stay
  // with the sentence they end, but a second end mark starts a piece of its own.
  for (const Case& c : std::initializer_list<Case>{
           {"今日は晴れ。明日は雨！", {{"今日は晴れ。", 0, 0}, {"明日は雨！", 0, 6}}},
           {"「行こう。」と言った。", {{"「行こう。」", 0, 0}, {"と言った。", 0, 6}}},
           {"本当？！", {{"本当？", 0, 0}, {"！", 0, 3}}},
           {"He said \"go.\"' Then", {{"He said \"go.\"'", 0, 0}, {"Then", 0, 15}}},
           {"円周率は3.14です。", {{"円周率は3.14です。", 0, 0}}},
           {"値は１．５と3．7。", {{"値は１．５と3．7。", 0, 0}}},
           {"Mr. Smith is here.", {{"Mr. Smith is here.", 0, 0}}},
           {"I am here. You too.", {{"I am here.", 0, 0}, {"You too.", 0, 11}}},
           {"a b. c", {{"a b. c", 0, 0}}},  // two visible characters before the stop
           {"abc.def", {{"abc.", 0, 0}, {"def", 0, 4}}},
           {"End 3.", {{"End 3.", 0, 0}}},
           {"  abc", {{"abc", 0, 2}}},
           {" \u3000\t\n ", {}},
           {"", {}},
           {"😀。次。", {{"😀。", 0, 0}, {"次。", 0, 2}}},
       }) {
    EXPECT_EQ(sentence::split(c.text), c.sentences) << c.text;
  }
}

TEST(Sentence, LinesAndParagraphs) {
  struct Case {
    std::string_view text;
    std::vector<Sentence> sentences;
  };
  // A run of line ends raises the paragraph number at most once, however long it is. In 一\r\n\r\n二
  // the first carriage return is trimmed off the line, and the run of three characters from the
  // first line feed leads to paragraph 1 and offset 5.
  for (const Case& c : std::initializer_list<Case>{
           {"一行目\n二行目", {{"一行目", 0, 0}, {"二行目", 0, 4}}},
           {"一\n\n二", {{"一", 0, 0}, {"二", 1, 3}}},
           {"一\r\n\r\n二", {{"一", 0, 0}, {"二", 1, 5}}},
           {"一\n\r\n二", {{"一", 0, 0}, {"二", 1, 4}}},
           {"一\n\n\n\n二\n\n三", {{"一", 0, 0}, {"二", 1, 5}, {"三", 2, 8}}},
           {"一\n  \n二", {{"一", 0, 0}, {"二", 0, 5}}},  // spaces interrupt the run
           {"\n\n一", {{"一", 1, 2}}},
           {"\n一", {{"一", 0, 1}}},
           {"一\r二", {{"一\r二", 0, 0}}},  // a carriage return alone is a character
           {"一。\n二", {{"一。", 0, 0}, {"二", 0, 3}}},
       }) {
    EXPECT_EQ(sentence::split(c.text), c.sentences) << c.text;
  }
}

TEST(Sentence, Bullets) {
  struct Case {
    std::string_view text;
    std::vector<Sentence> sentences;
  };
  // A bullet cuts wherever it stands, even inside a name as in トム・クルーズ, but one that opens a piece
  // stays with it.
  for (const Case& c : std::initializer_list<Case>{
           {"■項目一■項目二", {{"■項目一", 0, 0}, {"■項目二", 0, 4}}},
           {"トム・クルーズ", {{"トム", 0, 0}, {"・クルーズ", 0, 2}}},
           {"一\n\n  ※注意 ●二つ目。三",
            {{"一", 0, 0}, {"※注意", 1, 5}, {"●二つ目。", 1, 9}, {"三", 1, 14}}},
           {"* a * * b", {{"* a", 0, 0}, {"*", 0, 4}, {"* b", 0, 6}}},
       }) {
    EXPECT_EQ(sentence::split(c.text), c.sentences) << c.text;
  }
}

namespace {

namespace u = tessoru_base::unicode;

// The splitting rules written plainly over the text's code points, as a reference for the splitter
// that walks the UTF-8 bytes once.
std::vector<Sentence> reference_split(std::string_view text) {
  const std::u32string c = u::code_points(text);
  const auto end_mark = [](char32_t x) {
    return std::u32string_view(U"!?！？。").find(x) != std::u32string_view::npos;
  };
  const auto full_stop = [](char32_t x) { return x == U'.' || x == U'．'; };
  const auto digit = [](char32_t x) {
    return (x >= U'0' && x <= U'9') || (x >= U'０' && x <= U'９');
  };
  const auto closing = [](char32_t x) {
    return std::u32string_view(U"」』〉】）)\"'").find(x) != std::u32string_view::npos;
  };
  const auto bullet = [](char32_t x) {
    return std::u32string_view(U"*※■□◆◇○●・＊").find(x) != std::u32string_view::npos;
  };
  std::vector<Sentence> out;
  // Pieces left empty by trimming vanish here, so callers may pass blank ranges. The offset is
  // taken after trimming.
  const auto trimmed = [&](std::size_t a, std::size_t b, std::size_t para) {
    while (a < b && u::is_white_space(c[a])) ++a;
    while (b > a && u::is_white_space(c[b - 1])) --b;
    if (a < b) out.push_back({u::to_utf8(std::u32string_view(c).substr(a, b - a)), para, a});
  };
  const auto emit = [&](std::size_t a, std::size_t b, std::size_t para) {
    while (a < b && u::is_white_space(c[a])) ++a;
    while (b > a && u::is_white_space(c[b - 1])) --b;
    std::size_t piece = a;
    // Starts one past the beginning, since a bullet in first place has nothing before it to cut
    // off.
    for (std::size_t p = a + 1; p < b; ++p) {
      if (!bullet(c[p])) continue;
      trimmed(piece, p, para);
      piece = p;
    }
    trimmed(piece, b, para);
  };
  // visible counts the non-blank characters since the last cut and decides whether a full stop can
  // end a sentence.
  std::size_t start = 0, para = 0, visible = 0, l = 0;
  while (l < c.size()) {
    if (c[l] == U'\n') {
      emit(start, l, para);
      std::size_t next = l;
      while (next < c.size() && (c[next] == U'\n' || c[next] == U'\r')) ++next;
      // The run includes the line feed at l, so a single one gives 1 and stays in the same
      // paragraph.
      if (next - l >= 2) ++para;
      start = l = next;
      visible = 0;
      continue;
    }
    bool ends = end_mark(c[l]);
    if (!ends && full_stop(c[l])) {
      // A stop between two digits never ends a sentence. In 円周率は3.14です。 five visible characters
      // precede it, so the count alone would have cut there.
      const bool decimal = l > 0 && l + 1 < c.size() && digit(c[l - 1]) && digit(c[l + 1]);
      // Mr. has two visible characters before its stop and goes on; abc. has three and ends.
      ends = !decimal && visible >= 3;
    }
    if (!ends) {
      // A stop that did not end the sentence counts as visible too, so in a.b. the second stop
      // sees three and ends it.
      if (!u::is_white_space(c[l])) ++visible;
      ++l;
      continue;
    }
    std::size_t stop = l + 1;
    while (stop < c.size() && closing(c[stop])) ++stop;
    emit(start, stop, para);
    start = l = stop;
    visible = 0;
  }
  // Emits a last sentence without an end mark; after a final mark the range is empty and adds
  // nothing.
  emit(start, c.size(), para);
  return out;
}

}  // namespace

// Random texts of end marks, stops, digits, brackets, bullets, white space, line ends and invalid
// UTF-8 (a truncated sequence, a stray byte, an encoded surrogate, one cut by a line feed).
TEST(Sentence, MatchesTheRulesOverCodePoints) {
  const std::vector<std::string_view> pieces = {
      "あ",         "a",        "。",       "！",     "?",        ".",    "．",
      "3",          "１",       "」",       "'",      ")",        "■",    "・",
      "*",          "＊",       " ",        "\u3000", "\u00a0",   "\t",   "\n",
      "\n\n",       "\r",       "\r\n",     "😀",      "\xE3\x81", "\xFF", "\xED\xA0\x80",
      "\xE3\n\x81", "\xEF\xBC", "\xC2\x85", "漢字"};
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    // The standard fixes the output of mt19937 for a given seed, and taking remainders avoids
    // library-dependent distributions, so a reported seed rebuilds the same text anywhere.
    std::mt19937 rng(seed);
    std::string text;
    // From 0 to 39 pieces, so empty texts can occur as well.
    const std::size_t length = rng() % 40;
    for (std::size_t i = 0; i < length; ++i) text += pieces[rng() % pieces.size()];
    EXPECT_EQ(sentence::split(text), reference_split(text)) << "seed " << seed;
  }
}
