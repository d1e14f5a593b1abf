/*
 * Covers reading word and sentence pairs out of a model's free-form answer. The parser has to find
 * the JSON array among fences and chatter, then accept it as a whole or return nothing. Fence
 * stripping is also tested by itself.
 */
#include "core/model.h"

#include <gtest/gtest.h>

namespace tessoru_core::model {
namespace {

TEST(ParsePairs, ReadsTheArrayInsideFencesAndRemarks) {
  const std::vector<WordSentence> two = {{"食べる", "パンを食べる。"}, {"本", "本を読む。"}};
  const char* texts[] = {
      R"([{"word":"食べる","sentence":"パンを食べる。"},{"word":"本","sentence":"本を読む。"}])",
      "```json\n[{\"word\":\"食べる\",\"sentence\":\"パンを食べる。\"},"
      "{\"word\":\"本\",\"sentence\":\"本を読む。\",\"note\":1}]\n```",
      "好的:[{\"word\":\"食べる\",\"sentence\":\"パンを食べる。\"},"
      "{\"word\":\"本\",\"sentence\":\"本を読む。\"}] 希望有用",
      "```\n [{\"word\":\"食べる\",\"sentence\":\"パンを食べる。\"},"
      "{\"word\":\"本\",\"sentence\":\"本を読む。\"}]```",
  };
  // Extra keys such as note are ignored.
  for (const char* t : texts) EXPECT_EQ(parse_pairs(t), two) << t;
}

TEST(ParsePairs, OneBadObjectSpoilsTheWholeAnswer) {
  const char* texts[] = {
      R"([{"word":"本","sentence":"本を読む。"},{"word":"猫"}])",
      R"([{"word":"本","sentence":"本を読む。"},{"word":"猫","sentence":5}])",
      R"([{"word":"本","sentence":"本を読む。","word":"猫"}])",
      R"([{"word":"本","sentence":"本を読む。"},"x"])",
      R"({"word":"本","sentence":"本を読む。"})",
      "本を読む。",
      "",
  };
  // The valid first pair must not survive alone. The third text fails because a key is repeated
  // within one object.
  for (const char* t : texts) EXPECT_TRUE(parse_pairs(t).empty()) << t;
}

TEST(ParsePairs, BlankSentencesAreDroppedAndValuesKeptUntrimmed) {
  // An ideographic space alone counts as blank, so that pair goes without spoiling the other one.
  EXPECT_EQ(parse_pairs(R"([{"word":" 本","sentence":"　"},{"word":"猫 ","sentence":" 猫だ "}])"),
            (std::vector<WordSentence>{{"猫 ", " 猫だ "}}));
}

TEST(StripCodeFence, RemovesTheFenceAndTag) {
  EXPECT_EQ(strip_code_fence("  ```json\n{}\n```  "), "{}");
  EXPECT_EQ(strip_code_fence("```\nabc```"), "abc");
  // A closing fence is removed even without an opening one, but two backticks are not a fence.
  EXPECT_EQ(strip_code_fence("abc```"), "abc");
  EXPECT_EQ(strip_code_fence("``json"), "``json");
}

}  // namespace
}  // namespace tessoru_core::model
