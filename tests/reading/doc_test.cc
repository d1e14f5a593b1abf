#include "reading/doc.h"

#include <gtest/gtest.h>

#include "base/json_writer.h"
#include "reading/open.h"

namespace tessoru::doc {
namespace {

using tessoru_base::json::to_json;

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

}  // namespace
}  // namespace tessoru::doc
