#include "core/grammar_text.h"

#include <gtest/gtest.h>

namespace {

using tessoru_core::grammar_text::clean_grammar_text;
using tessoru_core::grammar_text::short_zh;

TEST(GrammarText, CleanCutsTheExampleJoinsLinesAndCollapsesBlanks) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const auto& c : std::vector<Case>{
           {"表示  原\n因；例：雨で遅れた", "表示 原因"},
           {"  a\r\n b\t\tc  ", "a b c"},
           {"wor\nd", "word"},  // line breaks vanish without a blank in their place
           {"前；例1；例2", "前"},
           {"；例 only example", ""},
           {"a\u3000b", "a b"},  // ideographic space is white space
           {"", ""},
       }) {
    EXPECT_EQ(clean_grammar_text(c.in), c.out) << c.in;
  }
}

TEST(GrammarText, ShortZhTakesTheFirstClauseAndCutsLongOnes) {
  std::string head40;
  for (int i = 0; i < 40; ++i) head40 += "字";
  std::string first28;
  for (int i = 0; i < 28; ++i) first28 += "字";
  // 30 characters with 、 as the 10th and none later: the first 9 and an ellipsis.
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "表";
  std::string thirty = nine + "、";
  for (int i = 0; i < 20; ++i) thirty += "示";

  struct Case {
    std::string in;
    std::string out;
  };
  for (const auto& c : std::vector<Case>{
           {"表示原因", "表示原因"},
           {"表示原因。后略", "表示原因"},
           {"表示原因；别的", "表示原因"},
           {"a;b", "a"},
           {"第一行\n第二行", "第一行"},
           {"", ""},
           {"。后面", ""},
           {head40, first28 + "…"},
           {thirty, nine + "…"},
           {first28, first28},                                // exactly 28: kept whole
           {nine + ",:" + std::string(30, 'y'), nine + "…"},  // trailing cut points all removed
       }) {
    EXPECT_EQ(short_zh(c.in), c.out) << c.in;
  }
  EXPECT_EQ(short_zh(clean_grammar_text("表示原因；例：雨で")), "表示原因");
}

}  // namespace
