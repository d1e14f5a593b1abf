/*
 * Compares unify_ideographs with expected strings at the edges of the ranges it maps, and checks
 * that the cheaper has_variant_ideographs reports each input that the mapping changes.
 */
#include "reading/ideographs.h"

#include <gtest/gtest.h>

namespace tessoru::doc {
namespace {

TEST(UnifyIdeographs, RadicalsAndCompatibilityIdeographsBecomeTheirUnifiedForms) {
  // Expected forms are NFKC as Python's unicodedata gives them.
  struct Case {
    const char* what;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"Kangxi radicals, first and last", "\u2F00\u2FAC\u2F47\u2FD5", "一雨日龠"},
      {"radicals supplement with a form, first and last", "\u2E9F\u2EF3", "母龟"},
      {"radicals supplement without one stay", "\u2E80\u2EE0", "\u2E80\u2EE0"},
      {"compatibility ideographs, first and last", "\uF900\uFAD9\uFA2C\uF9E1", "豈龎館李"},
      {"a unified ideograph in the compatibility block stays", "\uFA0E", "\uFA0E"},
      {"just outside the ranges", "\u2E7F\u2FD6\uFADA\uF8FF", "\u2E7F\u2FD6\uFADA\uF8FF"},
      {"other compatibility characters stay", "Ａ㍿ｶ①", "Ａ㍿ｶ①"},
      {"in a sentence", "\u2FACが降る\u2F47は\u2F00人で図書\uFA2Cへ。",
       "雨が降る日は一人で図書館へ。"},
      {"bytes that are not UTF-8 stay as they are", "\xE2\x80\u2F00\xEF", "\xE2\x80一\xEF"},
      {"nothing to do", "猫が好きだ。", "猫が好きだ。"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unify_ideographs(c.in), c.want) << c.what;
    // The quick look finds whatever would change.
    if (c.want != c.in) {
      // The check runs one way only: a true answer for text that would stay the same is not ruled
      // out by this loop.
      EXPECT_TRUE(has_variant_ideographs(c.in)) << c.what;
    }
  }
  // Fullwidth and circled characters must not trigger the quick look, nor must U+2E7F, one code
  // point before the radicals supplement block.
  EXPECT_FALSE(has_variant_ideographs("猫が好きだ。Ａ①㍿\u2E7F"));
}

}  // namespace
}  // namespace tessoru::doc
