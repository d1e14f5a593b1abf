/*
 * Drives DeepSeekClient against a ChatCompletionsFake and checks both ends: the request that
 * reached the fake, and the reply and standard error that came out. The fixture points the
 * variable named by kBaseUrlVariable at the fake before each of its tests and removes it
 * afterwards, so clients used in a test talk to the fake. A test gives the fake an answer with
 * then(), calls run(), and may then read the recorded requests. The last two tests stand outside
 * the fixture: one checks resolve_base_url() directly, the other sets and clears the variable
 * itself.
 */
#include "model-deepseek/deepseek_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fakes/chat_completions_fake.h"

using namespace std::chrono_literals;
using tessoru_core::model::Role;
using tessoru_core::model::Turn;
using tessoru_fakes::ChatCompletionsFake;

namespace tessoru_model_deepseek {
namespace {

class DeepSeekClientTest : public testing::Test {
 protected:
  void SetUp() override {
    // The temporary std::string gives setenv a terminated name that lives until the call ends; the
    // final 1 overwrites a value already in the environment.
    setenv(std::string(kBaseUrlVariable).c_str(), fake_.base_url().c_str(), 1);
  }
  void TearDown() override { unsetenv(std::string(kBaseUrlVariable).c_str()); }

  // Runs one reply and answers it with what standard error received meanwhile.
  std::pair<std::optional<std::string>, std::string> run(const DeepSeekClient& client,
                                                         const std::vector<Turn>& turns) {
    // Must be matched by GetCapturedStderr below: gtest allows one capture of standard error at a
    // time.
    testing::internal::CaptureStderr();
    auto got = client.reply(turns);
    return {got, testing::internal::GetCapturedStderr()};
  }

  ChatCompletionsFake fake_;
  std::vector<Turn> turns_{{"你是日语老师。", Role::system}, {"こんにちは", Role::user}};
};

TEST_F(DeepSeekClientTest, SendsTheSortedBodyWithTheBearerKey) {
  fake_.then(ChatCompletionsFake::content("  こんにちは!\n"));
  const auto [got, err] = run(DeepSeekClient("sk-unit-test"), turns_);
  EXPECT_EQ(got, "こんにちは!");
  EXPECT_EQ(err, "");
  const auto reqs = fake_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/chat/completions");
  EXPECT_EQ(reqs[0].authorization, "Bearer sk-unit-test");
  EXPECT_EQ(reqs[0].content_type, "application/json");
  // Compared as one string, so key order and the lack of spaces matter: content before role, then
  // messages, model, stream, temperature.
  EXPECT_EQ(reqs[0].body, R"({"messages":[{"content":"你是日语老师。","role":"system"},)"
                          R"({"content":"こんにちは","role":"user"}],)"
                          R"("model":"deepseek-v4-flash","stream":false,"temperature":0.7})");
}

TEST_F(DeepSeekClientTest, ModelNameReplacesTheDefaultOnlyWhenNotBlank) {
  const auto model_of = [](std::string_view name) {
    return DeepSeekClient("k").with_model(name).model();
  };
  EXPECT_EQ(model_of("   "), "deepseek-v4-flash");
  EXPECT_EQ(model_of(""), "deepseek-v4-flash");
  // One non-blank character is enough for the name to be used, and it is kept untrimmed, leading
  // space included.
  EXPECT_EQ(model_of(" deepseek-chat"), " deepseek-chat");

  fake_.then(ChatCompletionsFake::content("ok"));
  run(DeepSeekClient("k").with_model(" deepseek-chat"), turns_);
  EXPECT_NE(fake_.requests().at(0).body.find(R"("model":" deepseek-chat")"), std::string::npos);
}

TEST_F(DeepSeekClientTest, EveryFailureIsNoReplyAndOnlyABadStatusIsReported) {
  struct Case {
    const char* what;
    ChatCompletionsFake::Answer answer;
    std::string stderr_text;
  };
  // The bodies of the two bad statuses do not appear in the expected text. In the last row the
  // content "x" is usable, so only the 100,000 nested brackets can be the reason for no reply.
  const std::vector<Case> cases = {
      {"401", {401, R"({"error":"bad key"})", {}}, "[model-deepseek] HTTP 401 Unauthorized\n"},
      {"500", {500, "oops", {}}, "[model-deepseek] HTTP 500 Internal Server Error\n"},
      {"not json", {200, "<html>", {}}, ""},
      {"empty choices", {200, R"({"choices":[]})", {}}, ""},
      {"choices not a list", {200, R"({"choices":{}})", {}}, ""},
      {"null content", {200, R"({"choices":[{"message":{"content":null}}]})", {}}, ""},
      {"no message", {200, R"({"choices":[{}]})", {}}, ""},
      {"blank content", ChatCompletionsFake::content(" \n\u3000 "), ""},
      {"nested too deep",
       {200,
        R"({"choices":[{"message":{"content":"x"}}],"x":)" + std::string(100'000, '[') +
            std::string(100'000, ']') + "}",
        {}},
       ""},
  };
  for (const auto& c : cases) {
    fake_.then(c.answer);
    const auto [got, err] = run(DeepSeekClient("sk-unit-test"), turns_);
    EXPECT_EQ(got, std::nullopt) << c.what;
    EXPECT_EQ(err, c.stderr_text) << c.what;
  }
}

TEST_F(DeepSeekClientTest, TimeOutAndRefusedConnectionAreNoReply) {
  // The answer itself is valid, so only its 1500 ms delay against the 300 ms limit explains the
  // missing reply.
  fake_.then({200, ChatCompletionsFake::content("late").body, 1500ms});
  const auto [late, err] = run(DeepSeekClient("k").with_timeout(300ms), turns_);
  EXPECT_EQ(late, std::nullopt);
  EXPECT_EQ(err, "");

  // Nothing listens on port 9 of the loopback address.
  setenv(std::string(kBaseUrlVariable).c_str(), "http://127.0.0.1:9", 1);
  EXPECT_EQ(run(DeepSeekClient("k"), turns_).first, std::nullopt);
}

TEST_F(DeepSeekClientTest, TheKeyIsNeverWrittenToStandardError) {
  const std::string key = "sk-DISTINCTIVE-7f3a9c";
  // The answer echoes the key, so printing the error body would fail the test too. The js
  // delimiter is needed because the text contains )" which would end a plain raw string.
  fake_.then(
      {401, R"js({"error":{"message":"Authentication Fails (sk-DISTINCTIVE-7f3a9c)"}})js", {}});
  const auto [got, err] = run(DeepSeekClient(key), turns_);
  EXPECT_EQ(got, std::nullopt);
  EXPECT_EQ(err.find("DISTINCTIVE"), std::string::npos) << err;
}

TEST_F(DeepSeekClientTest, KeyWithALineBreakSendsNothing) {
  EXPECT_EQ(run(DeepSeekClient("sk-a\r\nX-Injected: 1"), turns_).first, std::nullopt);
  // The missing reply alone could also come from a failed exchange; the zero count shows that the
  // key was refused before anything was sent.
  EXPECT_EQ(fake_.request_count(), 0u);
}

TEST(DeepSeekBaseUrl, HttpsOrLoopbackHttpOnly) {
  EXPECT_EQ(resolve_base_url(std::nullopt), "https://api.deepseek.com");
  EXPECT_EQ(resolve_base_url(""), "https://api.deepseek.com");
  EXPECT_EQ(resolve_base_url("https://proxy.example/v1/"), "https://proxy.example/v1");
  EXPECT_EQ(resolve_base_url("http://127.0.0.1:8080"), "http://127.0.0.1:8080");
  EXPECT_EQ(resolve_base_url("http://localhost/x"), "http://localhost/x");
  EXPECT_EQ(resolve_base_url("http://[::1]:99"), "http://[::1]:99");
  EXPECT_EQ(resolve_base_url("http://example.com"), std::nullopt);
  EXPECT_EQ(resolve_base_url("http://127.0.0.1.evil.com"), std::nullopt);
  EXPECT_EQ(resolve_base_url("http://localhost.evil.com:80"), std::nullopt);
  EXPECT_EQ(resolve_base_url("ftp://127.0.0.1"), std::nullopt);
}

TEST(DeepSeekBaseUrl, RefusedOverrideSendsNothing) {
  ChatCompletionsFake fake;
  // A plain-http address that is not loopback, even though it would reach the fake by name.
  setenv(std::string(kBaseUrlVariable).c_str(),
         ("http://127.0.0.2:" + fake.base_url().substr(17)).c_str(), 1);
  std::vector<Turn> turns{{"hi", Role::user}};
  EXPECT_EQ(DeepSeekClient("k").reply(turns), std::nullopt);
  EXPECT_EQ(fake.request_count(), 0u);
  unsetenv(std::string(kBaseUrlVariable).c_str());
}

}  // namespace
}  // namespace tessoru_model_deepseek
