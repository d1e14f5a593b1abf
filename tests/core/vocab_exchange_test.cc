/*
 * Pins the word-list exchange format from both ends: the exact text the writers produce, the
 * records the parser makes of odd input, and the round trip between the two. Most tests are tables
 * run through one loop, with the input printed when a row fails. Reading is more lenient than
 * writing, so the parser tables hold many inputs that the writers would not produce.
 */
#include "core/vocab_exchange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tessoru_core::portable::esc_field;
using tessoru_core::portable::parse_delimited;
using tessoru_core::portable::PortableVocab;
using tessoru_core::portable::to_delimited;
using tessoru_core::portable::to_txt;

TEST(VocabExchange, FieldEscaping) {
  struct Case {
    std::string field, sep, want;
  };
  // Quotes appear only when the field holds the separator in use, a quote or a line feed. So a,b
  // is quoted for comma but bare for tab, and a lone carriage return stays bare.
  const std::vector<Case> cases = {
      {"a,b", ",", "\"a,b\""},
      {"say \"hi\"", ",", "\"say \"\"hi\"\"\""},
      {"line\nbreak", ",", "\"line\nbreak\""},
      {"tab\there", ",", "tab\there"},
      {"a,b", "\t", "a,b"},
      {"\r", ",", "\r"},
      {"", ",", ""},
      {"x\xC2\xB7y", "\xC2\xB7", "\"x\xC2\xB7y\""},  // a separator of more than one byte
  };
  for (const auto& c : cases) EXPECT_EQ(esc_field(c.field, c.sep), c.want) << c.field;
}

TEST(VocabExchange, WritersOfEmptyAndFilledLists) {
  EXPECT_EQ(to_delimited({}, ","), "lemma,reading,gloss\n");
  EXPECT_EQ(to_delimited({}, "\t"), "lemma\treading\tgloss\n");
  EXPECT_EQ(to_txt({}), "");
  // The empty reading and gloss of 猫 keep their separators, so the column count stays fixed. The
  // plain-text form has neither a header nor a final line feed.
  const std::vector<PortableVocab> words = {{"食べる", "たべる", "吃, eat"}, {"猫", "", ""}};
  EXPECT_EQ(to_delimited(words, ","), "lemma,reading,gloss\n食べる,たべる,\"吃, eat\"\n猫,,\n");
  EXPECT_EQ(to_txt(words), "食べる\tたべる\t吃, eat\n猫\t\t");
}

TEST(VocabExchange, RecordsFromLines) {
  struct Case {
    const char* text;
    std::vector<PortableVocab> want;
  };
  // The field count decides the meaning: two fields are lemma and gloss, three add the reading
  // between them, and further ones join the gloss with " · ", even after an empty third field. A
  // record without a lemma is dropped. A quote opens a field only as its very first character, so
  // a leading space makes the comma inside split.
  const std::vector<Case> cases = {
      {"食べる,吃", {{"食べる", "", "吃"}}},
      {"食べる,たべる,吃,eat", {{"食べる", "たべる", "吃 · eat"}}},
      {"食べる,たべる,,eat", {{"食べる", "たべる", " · eat"}}},
      {",たべる,吃", {}},
      {"猫", {{"猫", "", ""}}},
      {"\"a,b\",c", {{"a,b", "", "c"}}},
      {"\"say \"\"hi\"\"\",x", {{"say \"hi\"", "", "x"}}},
      {"ab\"cd,x", {{"ab\"cd", "", "x"}}},
      {" \"a,b\",c", {{"\"a", "b\"", "c"}}},
      {"\"open,field", {{"open,field", "", ""}}},
      {"a,b\r\nc,d\r\n", {{"a", "", "b"}, {"c", "", "d"}}},
      {"a,b\r\r\r\n", {{"a", "", "b"}}},
      {"\xEF\xBB\xBFword,gloss", {{"\xEF\xBB\xBFword", "", "gloss"}}},
      {"\xE3\x80\x80猫\xC2\xA0,x", {{"猫", "", "x"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_delimited(c.text, ","), c.want) << c.text;
}

TEST(VocabExchange, HeaderIsTheFirstRemainingLineOnly) {
  struct Case {
    const char* text;
    std::vector<PortableVocab> want;
  };
  // Comments and blank lines go first, then one line may be dropped as a header, judged by its
  // first field without regard to case or inner spaces. A second Lemma line is therefore data.
  const std::vector<Case> cases = {
      {"Lemma,reading\nLemma,x", {{"Lemma", "", "x"}}},
      {"# comment\n\nWord,meaning\n猫,cat", {{"猫", "", "cat"}}},
      {"  # indented comment\n猫,cat\n#x\n犬,dog", {{"猫", "", "cat"}, {"犬", "", "dog"}}},
      {"WORD\n猫", {{"猫", "", ""}}},
      {"Front,Back\n猫", {{"猫", "", ""}}},
      {"単語\n猫", {{"猫", "", ""}}},
      {"表記\n猫", {{"猫", "", ""}}},
      {"単 語\n猫", {{"猫", "", ""}}},
      {"单词\n猫", {{"单词", "", ""}, {"猫", "", ""}}},
      {"lemma,reading,gloss\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_delimited(c.text, ","), c.want) << c.text;
}

TEST(VocabExchange, QuotedLineFeedReadsBackAsWritten) {
  const std::vector<PortableVocab> words = {
      {"食べる", "たべる", "吃\n饭"},
      {"a\n\"b\"", "", "x,\ny"},
      {"猫", "ねこ", "cat"},
  };
  EXPECT_EQ(parse_delimited(to_delimited(words, ","), ","), words);
  EXPECT_EQ(parse_delimited(to_delimited(words, "\t"), "\t"), words);
  // A line feed inside quotes in a file with CR LF line ends keeps its CR.
  EXPECT_EQ(parse_delimited("a,\"x\r\ny\"\r\nb,c\r\n", ","),
            (std::vector<PortableVocab>{{"a", "", "x\r\ny"}, {"b", "", "c"}}));
}

TEST(VocabExchange, UnclosedQuoteStillEndsAtTheLineEnd) {
  // The quote opened on the first line is never closed the way the writer closes a field, so
  // every line stays a record of its own.
  EXPECT_EQ(parse_delimited("\"abc,x\nfoo,bar\n\"a,b\",c", ","),
            (std::vector<PortableVocab>{{"abc,x", "", ""}, {"foo", "", "bar"}, {"a,b", "", "c"}}));
  // The second quote is followed by x, not by a separator or line end, so it does not close the
  // field and the line feed still splits the records.
  EXPECT_EQ(parse_delimited("\"abc\nfoo\"x,y", ","),
            (std::vector<PortableVocab>{{"abc", "", ""}, {"foo\"x", "", "y"}}));
}

TEST(VocabExchange, ManyOpenQuotesReadInLinearTime) {
  std::string text;
  // Each line opens a quote that never closes properly. Scanning ahead to the end of the text for
  // each one would take quadratic time, which shows here as a very long run.
  for (int i = 0; i < 200000; ++i) text += "\"w" + std::to_string(i) + "\n";
  EXPECT_EQ(parse_delimited(text, ",").size(), 200000u);
}

}  // namespace
