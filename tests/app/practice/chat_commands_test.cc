/*
 * Runs the practice conversation through the real model client against a loopback fake, checking
 * both what the caller gets and what was sent. A test queues a reply with then(), calls run() with
 * the history, and reads the recorded request back. Saved words act as anchors: they go into the
 * system prompt, and those found in the learner's newest turn are counted as spoken. Giving a
 * scaffold switches the turn to checking that pattern and leaves anchors and counting out. The
 * clock is fixed, so saving words and picking anchors agree on the day.
 */
#include "app/practice/chat_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/model_state_fixture.h"
#include "app/state/app_state.h"
#include "fakes/chat_completions_fake.h"
#include "fixtures/mini_unidic.h"
#include "lang-ja/shared.h"
#include "model-deepseek/deepseek_client.h"
#include "store/sqlite_store.h"

namespace fs = std::filesystem;
using tessoru_core::clock::Clock;
using tessoru_fakes::ChatCompletionsFake;

namespace tessoru {
namespace {

constexpr std::int64_t kNow = 1'760'000'000;  // a fixed moment, so "today" does not move

class Chat : public tessoru_test::ModelStateTest {
 protected:
  Chat() : ModelStateTest("chat", "sk-chat-test") {}

  std::optional<DialogueDto> run(const std::vector<TurnDto>& history,
                                 const std::optional<std::string>& scaffold = std::nullopt) {
    return dialogue(state_, history, scaffold, ask_deepseek, clock_);
  }
  // A failed assertion leaves only this helper, not the test that called it.
  void save(const char* lemma) { ASSERT_TRUE(state_.store->add({.lemma = lemma}, clock_.today())); }
  std::int64_t speak() { return state_.store->stat_total("speak", 0); }
  // Needs at least one recorded request, because back() on an empty list is undefined.
  nlohmann::json last_body() { return nlohmann::json::parse(fake_.requests().back().body); }

  Clock clock_ = Clock::fixed(kNow);
};

std::string base_and_format() {
  // Built with the same function the command uses, so the tests pin what the prompt is made of and
  // not its wording.
  return tessoru_core::dialogue::system_prompt(std::nullopt, {});
}

TEST_F(Chat, NoKeyAnswersNullWithoutAnyRequestOrCount) {
  state_.cloud_key.with([](auto& k) { k.reset(); });
  save("本");
  // A variable holding only whitespace counts as no key. The saved word occurs in the turn, so the
  // zero below shows that the command gives up before counting.
  setenv("DEEPSEEK_API_KEY", " \t", 1);
  EXPECT_EQ(run({{"user", "本を読む"}}), std::nullopt);
  EXPECT_EQ(fake_.request_count(), 0u);
  EXPECT_EQ(speak(), 0);
}

TEST_F(Chat, OpeningCallSendsThePromptAndReadsAFencedReply) {
  // The reply is taken from inside the code fence, and the sentence after the fence is dropped.
  fake_.then(
      ChatCompletionsFake::content("```json\n{\"reply\":\"こんにちは!今日は何をしましたか?\","
                                   "\"recast\":null}\n```\n以上です。"));
  const auto got = run({});
  ASSERT_TRUE(got);
  EXPECT_EQ(
      tessoru_base::json::to_json(*got),
      R"({"reply":"こんにちは!今日は何をしましたか?","recast":null,"used":[],"used_target":false})");
  const auto req = fake_.requests().at(0);
  EXPECT_EQ(req.authorization, "Bearer sk-chat-test");
  const nlohmann::json messages = {{{"content", base_and_format()}, {"role", "system"}}};
  // nlohmann::json writes object keys in sorted order by default, so this is a byte-for-byte
  // comparison and the client has to send its keys in that order too.
  EXPECT_EQ(req.body, nlohmann::json({{"messages", messages},
                                      {"model", "deepseek-chat"},
                                      {"stream", false},
                                      {"temperature", 0.7}})
                          .dump());
  EXPECT_EQ(speak(), 0);
}

TEST_F(Chat, AnUnauthorizedKeyAnswersNullWithOneLine) {
  fake_.then({401, R"({"error":{"message":"Authentication Fails"}})", {}});
  testing::internal::CaptureStderr();
  const auto got = run({{"user", "こんにちは"}});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, std::nullopt);
  // Comparing the whole output shows that neither the service's message nor the key is printed.
  EXPECT_EQ(err, "[model-deepseek] HTTP 401 Unauthorized\n");
}

TEST_F(Chat, ThePlainTextReplyHasNoRecastAndARecastIsPassedOn) {
  // A reply that isn't JSON is used as it stands, with the whitespace at both ends removed.
  fake_.then(ChatCompletionsFake::content("  いいですね。\n"));
  auto got = run({{"user", "映画を見た"}});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->reply, "いいですね。");
  EXPECT_EQ(got->recast, std::nullopt);

  fake_.then(ChatCompletionsFake::content(
      R"({"reply":"映画を見たんですね。","recast":{"wrong":"映画が見た","right":"映画を見た","note":"宾语用を"}})"));
  got = run({{"user", "映画が見た"}});
  ASSERT_TRUE(got);
  EXPECT_EQ(
      tessoru_base::json::to_json(*got),
      R"({"reply":"映画を見たんですね。","recast":{"wrong":"映画が見た","right":"映画を見た","note":"宾语用を"},"used":[],"used_target":false})");
}

TEST_F(Chat, OnlyTheLastSixteenTurnsAreSentWithTheirRoles) {
  std::vector<TurnDto> history;
  for (int i = 1; i <= 20; ++i) {
    history.push_back(
        {i % 2 == 0 ? "assistant" : (i == 7 ? "system" : "user"), "t" + std::to_string(i)});
  }
  ASSERT_TRUE(run(history));
  // Of twenty turns, t5 to t20 remain, and the system prompt in front makes 17 messages. Turn i
  // sits at index i - 4, so t5 is at 1 and t20 at 16.
  const auto messages = last_body()["messages"];
  ASSERT_EQ(messages.size(), 17u);
  EXPECT_EQ(messages[0]["role"], "system");
  for (int i = 5; i <= 20; ++i) {
    const auto& m = messages[static_cast<std::size_t>(i - 4)];
    EXPECT_EQ(m["content"], "t" + std::to_string(i));
    EXPECT_EQ(m["role"], i % 2 == 0 ? "assistant" : "user") << i;  // "system" goes as the user's
  }
}

TEST_F(Chat, AnchorWordsUsedAreCountedEvenWhenTheModelFails) {
  save("食べる");
  save("本");
  save("猫");
  fake_.then({500, "down", {}});
  testing::internal::CaptureStderr();
  // The learner text is the newest turn that is not the assistant's.
  const auto got = run({{"assistant", "何をしましたか?"},
                        {"user", "本を読んで、パンを食べた"},
                        {"assistant", "いいですね"}});
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, std::nullopt);
  // 食べる is found through 食べた and 本 directly, while 猫 does not occur. The count stands although the
  // request ended in a 500.
  EXPECT_EQ(speak(), 2);
  const std::string prompt = last_body()["messages"][0]["content"];
  EXPECT_NE(prompt.find("学习者最近在练这些词/结构:食べる、本、猫。"), std::string::npos) << prompt;

  fake_.then(ChatCompletionsFake::content(R"({"reply":"猫が好きですか?","recast":null})"));
  const auto second = run({{"user", "パンを食べた。本も。"}});
  ASSERT_TRUE(second);
  // 猫 appears only in the model's reply, so it is not listed: just the learner's text is searched.
  // Both words count again in this turn, which takes the total from 2 to 4.
  EXPECT_EQ(second->used, (std::vector<std::string>{"食べる", "本"}));
  EXPECT_EQ(speak(), 4);
  EXPECT_EQ(anchor_words(state_, clock_), (std::vector<std::string>{"食べる", "本", "猫"}));
}

TEST_F(Chat, AScaffoldChecksItsMarkersAndLeavesTheAnchorsOut) {
  save("本");
  struct Case {
    std::string scaffold;
    std::string learner;
    bool used_target;
  };
  // A pattern with two markers needs both: 読めば読むほど has ば and ほど, whereas 読めば分かる has only ば. A
  // pattern without markers is never reported as used.
  const std::vector<Case> cases = {
      {"〜ている", "本を読んでいる", false},  // 読んで + いる: the marker ている is not written
      {"〜ている", "本を読んでいます", false},
      {"〜ながら", "音楽を聞きながら本を読む", true},
      {"〜ば〜ほど", "読めば読むほど", true},
      {"〜ば〜ほど", "読めば分かる", false},
      {"V-N", "本を読む", false},  // no markers at all
  };
  for (const auto& c : cases) {
    const auto got = run({{"user", c.learner}}, c.scaffold);
    ASSERT_TRUE(got) << c.scaffold;
    EXPECT_EQ(got->used_target, c.used_target) << c.scaffold << " / " << c.learner;
    // 本 is saved and occurs in several of these sentences, yet nothing is listed or counted while
    // a scaffold is set.
    EXPECT_TRUE(got->used.empty());
    const std::string prompt = last_body()["messages"][0]["content"];
    EXPECT_EQ(prompt.find("学习者最近在练"), std::string::npos);
    EXPECT_NE(prompt.find("目标:让学习者自然地用出「" + c.scaffold + "」"), std::string::npos);
  }
  EXPECT_EQ(speak(), 0);
  // With an empty history there is no learner text to search.
  EXPECT_FALSE(run({}, "〜ながら")->used_target);
}

// Unset, the model sent is the one Settings shows as chosen: its first option.
TEST_F(Chat, TheModelNamePreferenceIsSent) {
  ASSERT_TRUE(run({}));
  EXPECT_EQ(last_body()["model"], "deepseek-chat");
  // The preference is read on each call, so the next request already names the new model.
  ASSERT_TRUE(state_.store->set_pref("deepseek_model", "deepseek-reasoner"));
  ASSERT_TRUE(run({}));
  EXPECT_EQ(last_body()["model"], "deepseek-reasoner");
}

TEST_F(Chat, WithoutAnchorsOrStoreThePromptIsBaseAndFormat) {
  EXPECT_TRUE(anchor_words(state_, clock_).empty());
  // From here on save() and speak() must not be called, since they dereference the store.
  state_.store.reset();
  EXPECT_TRUE(anchor_words(state_, clock_).empty());
  ASSERT_TRUE(run({{"user", "本"}}));
  EXPECT_EQ(last_body()["messages"][0]["content"], base_and_format());
}

}  // namespace
}  // namespace tessoru
