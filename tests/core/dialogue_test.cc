/*
 * Tests both ends of the exchange with the model: building the system prompt and reading the
 * reply. parse_dialogue looks for a JSON object with a reply and an optional recast, and falls
 * back to treating the whole text as the reply when the object does not fit. system_prompt
 * assembles line-separated pieces that depend on whether a target structure or a list of anchors
 * is given.
 */
#include "core/dialogue.h"

#include <gtest/gtest.h>

namespace tessoru_core::dialogue {
namespace {

TEST(ParseDialogue, ReadsTheObjectAndItsRecast) {
  struct Case {
    const char* text;
    ModelReply want;
  };
  // Text or a code fence around the object is ignored, and so are unknown keys. A recast whose
  // wrong or right side is blank is dropped without losing the reply, and a missing note becomes
  // an empty string. Spaces inside the reply value are kept, as in " 猫 ".
  const std::vector<Case> cases = {
      {R"({"reply":"はい。","recast":null})", {"はい。", std::nullopt}},
      {R"({"reply":"はい。"})", {"はい。", std::nullopt}},
      {"```json\n{\"reply\":\"行きました。\",\"recast\":{\"wrong\":\"行くました\",\"right\":"
       "\"行きました\",\"note\":\"过去式\"}}\n```\n(注:以上)",
       {"行きました。", Recast{"行くました", "行きました", "过去式"}}},
      {R"(好:{"reply":" 猫 ","recast":{"wrong":"が","right":"を"},"extra":1})",
       {" 猫 ", Recast{"が", "を", ""}}},
      {R"({"reply":"a","recast":{"wrong":"","right":"を","note":"n"}})", {"a", std::nullopt}},
      {R"({"reply":"a","recast":{"wrong":"が","right":" ","note":"n"}})", {"a", std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_dialogue(c.text), c.want) << c.text;
}

TEST(ParseDialogue, AnythingElseIsThePlainReply) {
  // One bad part rejects the whole object: a repeated key, a recast without `wrong`, or a note
  // that is null, although leaving the note out is accepted.
  const char* texts[] = {
      "こんにちは!元気ですか?",
      R"({"reply":5})",
      R"({"recast":null})",
      R"({"reply":"a","reply":"b"})",
      R"({"reply":"a","recast":{"right":"を"}})",
      R"({"reply":"a","recast":{"wrong":"が","right":"を","note":null}})",
      R"({"reply":"a","recast":"が"})",
  };
  for (const char* t : texts) {
    // The fallback trims the outer white space, so the padding added here must not come back in
    // the reply.
    EXPECT_EQ(parse_dialogue(std::string("  ") + t + "\n"), (ModelReply{t, std::nullopt})) << t;
  }
  // The fence stays in a reply that does not read.
  EXPECT_EQ(parse_dialogue("```\nやあ\n```").reply, "```\nやあ\n```");
}

TEST(SystemPrompt, JoinsItsPiecesWithLineFeeds) {
  const std::string plain = system_prompt(std::nullopt, {});
  // One line feed means two pieces; the anchors below add a third piece and so a second line feed.
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 1);
  EXPECT_TRUE(plain.starts_with("你是一个友好的日语会话伙伴"));
  EXPECT_TRUE(plain.ends_with("他没有明显错误时 recast 用 null。"));

  const std::vector<std::string> anchors = {"本", "猫"};
  const std::string with_anchors = system_prompt(std::nullopt, anchors);
  EXPECT_EQ(std::count(with_anchors.begin(), with_anchors.end(), '\n'), 2);
  EXPECT_NE(with_anchors.find("\n学习者最近在练这些词/结构:本、猫。"), std::string::npos);

  // A target structure takes precedence: with both arguments given, the anchors are left out of
  // the prompt.
  const std::string scene = system_prompt(std::string("〜ている"), anchors);
  EXPECT_EQ(scene.find("本、猫"), std::string::npos);
  EXPECT_NE(scene.find("用出「〜ている」。"), std::string::npos);
  EXPECT_NE(scene.find("引导他用「〜ている」来回答"), std::string::npos);
}

}  // namespace
}  // namespace tessoru_core::dialogue
