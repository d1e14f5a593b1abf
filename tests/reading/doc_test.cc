#include "reading/doc.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "fixtures/peak_growth.h"
#include "reading/jobs_fixture.h"
#include "reading/open.h"

namespace tessoru::doc {
namespace {

using tessoru_base::json::to_json;
using tessoru_test::peak_growth_kib;
using testing::threaded_jobs;

TEST(Assemble, KeepsNonBlankParagraphsAndSplitsTheirText) {
  const Doc doc = assemble({"", "  ", "あ。"}, "pdf");
  EXPECT_EQ(to_json(doc), R"({"text":"あ。","sentences":[{"text":"あ。","para":0,"char_start":0}],)"
                          R"("paragraphs":1,"kind":"pdf","particle_density":0})");

  // A kept paragraph keeps its blanks; offsets count characters across the "\n\n".
  const Doc two = assemble({" 猫が好き。", "犬。"}, "txt");
  EXPECT_EQ(two.text, " 猫が好き。\n\n犬。");
  ASSERT_EQ(two.sentences.size(), 2u);
  EXPECT_EQ(two.sentences[0].char_start, 1u);
  EXPECT_EQ(two.sentences[1].para, 1u);
  EXPECT_EQ(two.sentences[1].char_start, 8u);
}

TEST(Assemble, EmptyDocumentIsNotAnError) {
  const Doc doc = assemble({}, "txt");
  EXPECT_EQ(to_json(doc),
            R"({"text":"","sentences":[],"paragraphs":0,"kind":"txt","particle_density":0})");
}

TEST(ParticleDensity, CountsParticleCharactersOverAllCharacters) {
  EXPECT_FLOAT_EQ(particle_density("私は"), 50.0f);
  EXPECT_FLOAT_EQ(particle_density(""), 0.0f);
  EXPECT_FLOAT_EQ(particle_density("でとにのはもをが"), 100.0f);
  // Separators count as characters.
  EXPECT_FLOAT_EQ(assemble({"は", "は"}, "txt").particle_density, 50.0f);
}

TEST(PlainText, LineEndsBlankLinesAndTrimming) {
  EXPECT_EQ(plain_text_paragraphs("a\r\n\r\nb\n\n\n c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(txt_paragraphs("\n\n \u3000\n\nx\ny\n\n"), (std::vector<std::string>{"x\ny"}));
  EXPECT_TRUE(txt_paragraphs("").empty());
  // A lone CR is kept as an ordinary character.
  EXPECT_EQ(plain_text_paragraphs("a\rb"), (std::vector<std::string>{"a\rb"}));
  // Shift_JIS: 日本語
  EXPECT_EQ(plain_text_paragraphs("\x93\xfa\x96\x7b\x8c\xea"),
            (std::vector<std::string>{"日本語"}));
}

// The record written straight from the text is the one the ordered writer makes of the split
// document, byte for byte: escapes, invalid UTF-8, bullets, paragraphs and empty texts.
TEST(FinishJson, IsTheWrittenRecord) {
  const std::vector<std::string> pieces = {
      "あ",       "a",    "。",           "！",   ".",  "3", "」", "■",  "・",   " ",
      "\u3000",   "\t",   "\n",           "\n\n", "\r", "😀", "\"", "\\", "\x01", "\x7f",
      "\xE3\x81", "\xFF", "\xED\xA0\x80", "は",   "の"};
  std::vector<DocText> texts = {{"", 0, "txt"}, {"\n\n", 2, "pdf"}, {"x", 1, "k\"\xFF"}};
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    std::string text;
    for (std::size_t i = 0, n = rng() % 60; i < n; ++i) text += pieces[rng() % pieces.size()];
    texts.push_back({text, rng() % 1000, seed % 2 ? "epub" : "txt"});
  }
  for (const auto& d : texts) EXPECT_EQ(finish_json(d), to_json(finish(d))) << d.text;
}

// A text cut into pieces after its line breaks gives the record of the whole text: sentences
// ending at a cut, runs of line feeds and carriage returns at and around it, a decimal point or a
// closing bracket just before it, escapes, and ill-formed UTF-8 anywhere (the whole text is then
// written in one piece, its bad bytes replaced).
TEST(FinishJson, PiecesWrittenAtOnceAreTheWholeRecord) {
  const std::vector<std::string> pieces = {
      "あ",     "a",    "。",   "！",   ".",      "3",  "」",   "■",      "・", " ",
      "\u3000", "\t",   "\n",   "\n\n", "\n\n\n", "\r", "\r\n", "\n\r\n", "😀",  "\"",
      "\\",     "\x01", "\x7f", "は",   "の",     "が", "を",   "1.5",    "※"};
  std::size_t pieced = 0;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    std::string text;
    for (std::size_t i = 0, n = rng() % 400; i < n; ++i) text += pieces[rng() % pieces.size()];
    // Ill-formed: cut short, overlong, a surrogate, past U+10FFFF, a bare continuation byte.
    static const char* const kBad[] = {"\xE3\x81",     "\xC0\x80",         "\xE0\x80\x80",
                                       "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5",
                                       "\x80",         "\xF0\x9F\x98"};
    if (seed % 10 == 0) text.insert(rng() % (text.size() + 1), kBad[seed / 10 % 8]);
    const DocText d{text, rng() % 1000, seed % 2 ? "epub" : "t\"xt"};
    const std::string want = to_json(finish(d));
    for (const std::size_t width : {2, 3, 7}) {
      std::size_t calls = 0;
      EXPECT_EQ(finish_json(d, threaded_jobs(width, calls)), want)
          << "seed " << seed << ", width " << width;
      if (calls == 2) ++pieced;
    }
  }
  // Most texts were written in pieces; without line breaks or with bad bytes they are not.
  EXPECT_GT(pieced, 600u);
}

// A text of a million one-letter lines: its record is written without a list of its sentences
// and without copies of a growing buffer, so the peak is the text and the record once.
TEST(FinishJson, AMillionSentencesCostTheirRecordOnce) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "peak memory is not the program's own under the address sanitizer";
#endif
  std::string lines;
  for (int i = 0; i < 1'000'000; ++i) lines += "a\n\n";
  std::size_t record = 0;
  const long growth = peak_growth_kib([&] {
    const std::string json = finish_json(join_plain(lines, "txt"));
    record = json.size();
    return json.ends_with(
        R"({"text":"a","para":999999,"char_start":2999997}],"paragraphs":1000000,)"
        R"("kind":"txt","particle_density":0})");
  });
  ASSERT_GE(growth, 0);
  const long record_kib =
      52'518'523 / 1024;  // the text's 5 MB and 1,000,000 sentences of 38 to 50 bytes
  EXPECT_LT(growth, record_kib * 13 / 10)
      << "the record takes " << record_kib << " KiB, the peak grew by " << growth;
}

}  // namespace
}  // namespace tessoru::doc
