// Accent rows from lines of UniDic's lexicon.

#include "tessoru-dicts/unidic_lex.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using tessoru_dicts::AccentRows;
using tessoru_dicts::CsvFields;
using tessoru_dicts::LexSkip;
using tessoru_dicts::parse_lex_line;

// Real lines of lex_3_1.csv.
constexpr const char* kHashiName =
    "橋,4043,7183,5782,名詞,固有名詞,人名,姓,*,*,ハシ,ハシ,橋,ハシ,橋,ハシ,固,*,*,*,*,*,*,姓,ハシ,"
    "ハシ,ハシ,ハシ,1,*,*,21855551004746240,79510";
// Shares surface and reading with the surname above but has kernel 2, so the two compete for one
// row.
constexpr const char* kHashiBridge =
    "橋,5342,8584,2453,名詞,普通名詞,一般,*,*,*,ハシ,橋,橋,ハシ,橋,ハシ,和,ハ濁,基本形,*,*,*,*,体,"
    "ハシ,ハシ,ハシ,ハシ,2,C3,*,8157560301560320,29677";
// The voiced form of the same noun. The last of its four kana fields before the accent still says
// ハシ, so the expected reading ばし shows that the reading does not come from there.
constexpr const char* kHashiVoiced =
    "橋,5342,8584,2646,名詞,普通名詞,一般,*,*,*,ハシ,橋,橋,バシ,橋,バシ,和,ハ濁,濁音形,*,*,*,*,体,"
    "バシ,バシ,バシ,ハシ,2,C3,*,8157560301568512,29677";
// Its accent field is an asterisk: a well-formed line that has no kernel to give.
constexpr const char* kKyouSuffix =
    "橋,3994,423,7567,接尾辞,名詞的,一般,*,*,*,キョウ,橋,橋,キョー,橋,キョー,漢,*,*,*,*,*,*,接尾体,"
    "キョウ,キョウ,キョウ,キョウ,*,C4,*,2512667571003904,9141";
// The accent field lists two kernels in quotes, so splitting at every comma would break it apart.
constexpr const char* kTwoKernels =
    "今日,1,2,3,名詞,普通名詞,副詞可能,*,*,*,キョウ,今日,今日,キョー,今日,キョー,和,*,*,*,*,*,*,"
    "体,キョウ,キョウ,キョウ,キョウ,\"1,0\",C1,*,1,2";

TEST(UnidicLex, ReadsOrthKanaAndTheFirstKernel) {
  const auto name = parse_lex_line(kHashiName);
  ASSERT_TRUE(name);
  EXPECT_EQ(std::tie(name->surface, name->reading, name->accent, name->proper, name->variant),
            std::make_tuple(std::string("橋"), std::string("はし"), std::int64_t{1}, true, false));
  const auto voiced = parse_lex_line(kHashiVoiced);
  ASSERT_TRUE(voiced);
  EXPECT_EQ(voiced->reading, "ばし");
  EXPECT_TRUE(voiced->variant);
  const auto today = parse_lex_line(kTwoKernels);
  ASSERT_TRUE(today);
  EXPECT_EQ(today->accent, 1);

  const auto suffix = parse_lex_line(kKyouSuffix);
  ASSERT_FALSE(suffix);
  EXPECT_EQ(suffix.error().kind, LexSkip::Kind::no_accent);
  // In turn: an empty line, too few fields, a quote that is never closed, and text straight after
  // a closing quote.
  for (const char* bad : {"", "橋,1,2,3,名詞", "\"橋,1,2,3", "\"a\"b,1"}) {
    const auto got = parse_lex_line(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().kind, LexSkip::Kind::broken) << bad;
  }
}

// The comma inside the quotes splits nothing, a doubled quote becomes one, the empty field is kept
// and the line ending is dropped, which makes five fields. Parsing again with the same object
// replaces them: "a," gives two, the second empty.
TEST(UnidicLex, QuotedFieldsHoldCommasAndQuotes) {
  CsvFields f;
  ASSERT_TRUE(f.parse("\"(‐c_,‐。)\",1,\"a\"\"b\",,x\r\n"));
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f[0], "(‐c_,‐。)");
  EXPECT_EQ(f[2], "a\"b");
  EXPECT_EQ(f[3], "");
  EXPECT_EQ(f[4], "x");
  ASSERT_TRUE(f.parse("a,"));
  EXPECT_EQ(f.size(), 2u);
}

// The lines go in with the expected winner last, so arrival order alone would give the wrong
// result. Three lines make two rows, because the surname and the plain noun share 橋 and はし.
TEST(UnidicLex, ACommonWordWinsOverANameAndLeadsItsSurface) {
  AccentRows rows;
  for (const char* line : {kHashiName, kHashiVoiced, kHashiBridge})
    if (auto a = parse_lex_line(line)) rows.add(std::move(*a));
  const auto out = rows.take();
  ASSERT_EQ(out.size(), 2u);
  // はし: the common noun's kernel 2 although the name came first; its own reading before ばし.
  EXPECT_EQ(std::tie(out[0].reading, out[0].accent),
            std::make_tuple(std::string("はし"), std::int64_t{2}));
  EXPECT_EQ(out[1].reading, "ばし");
}

}  // namespace
