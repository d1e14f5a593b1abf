// The speak command through the router: its answer, its errors, and many calls of one text at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/call_capture.h"
#include "app/router/command_context.h"
#include "app/router/router.h"
#include "app/speech/tts_cache.h"
#include "app/state/app_state.h"
#include "app/state/state_registry.h"
#include "base/digest.h"
#include "speech_fixture.h"

namespace {

namespace fs = std::filesystem;
using tessoru_test::describe;
using tessoru_test::make_call;

// Each test gets its own state and data folder behind a router. The engine slot starts empty, so a
// test that needs speech must call with_engine first.
class SpeakCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    state_->data_root = tessoru_test::fresh_dir(std::string("speak-") + info->name());
    states_.publish(state_);
  }
  void with_engine() {
    auto engine = tessoru_test::engine_slot("echo");
    // The aliasing constructor points at the engine but shares ownership of the slot, so the
    // engine outlives the local variable.
    state_->tts->set(std::shared_ptr<tessoru_tts_kokoro::KokoroTts>(engine, engine->get()));
  }
  fs::path cache() const { return state_->data_root / "tts-cache"; }

  // Declared before the router, which keeps a pointer to it. Members are destroyed in reverse
  // order, so the registry outlives the router.
  tessoru::StateRegistry states_;
  std::shared_ptr<tessoru::AppState> state_ = std::make_shared<tessoru::AppState>();
  tessoru::Router router_{
      {&states_, std::make_shared<tessoru::HeadlessApp>("0.0.0-test"), nullptr, {}}};
};

TEST_F(SpeakCommand, AnswersTheSamplesInBase64AndTheRate) {
  with_engine();
  auto c = make_call("speak", R"({"text":"Hello world","lang":"en","speed":1.2})");
  ASSERT_TRUE(router_.route(c.call));
  const auto answer = c.get();
  ASSERT_EQ(answer.kind, tessoru_base::ipc::Answer::Kind::kJson) << describe(answer);
  const auto json = nlohmann::json::parse(answer.data);
  EXPECT_EQ(json["sampleRate"], 24000);
  const auto pcm = tessoru_base::base64_decode(json["audio"].get<std::string>());
  ASSERT_TRUE(pcm);
  const std::string key = tessoru::tts_cache_key("Hello world", "en", "v1", false, 1.2f);
  // The file starts with a four-byte rate, and the bytes after it must equal the decoded audio.
  EXPECT_EQ(tessoru_test::file_text(cache() / (key + ".pcm")).substr(4), *pcm);
  const auto read = tessoru::tts_cache_read(cache(), key);
  ASSERT_TRUE(read);
  // The echo engine's samples carry the inputs it was given, so the speed can be read back to show
  // that 1.2 reached the engine.
  EXPECT_NEAR(tessoru_test::read_echo(read->samples, state_->tts->get()->vocab())->speed, 1.2,
              0.001);
}

TEST_F(SpeakCommand, ErrorsArriveAsTheirMessages) {
  const auto speak = [&](const std::string& body) {
    auto c = make_call("speak", body);
    // Routing succeeds even for requests that fail; the failure is in the answer.
    EXPECT_TRUE(router_.route(c.call));
    return describe(c.get());
  };
  // This has to run before with_engine, and with a word that is not cached.
  EXPECT_EQ(speak(R"({"text":"cat","lang":"en"})"), "ERR 发音模型尚未就绪或资源缺失");
  with_engine();
  EXPECT_EQ(speak(R"({"text":"   ","lang":"en"})"), "ERR 文本为空");
  EXPECT_EQ(speak(R"({"text":"cat","lang":"en","speed":0})"), "ERR 语速超出范围:0");
  // A null speed falls back to 1.0, and the word delivery sets the key's boolean. The file name
  // checked below confirms both.
  EXPECT_TRUE(
      speak(R"({"text":"cat","lang":"en","speed":null,"delivery":"word"})").starts_with("OK "));
  EXPECT_TRUE(
      fs::exists(cache() / (tessoru::tts_cache_key("cat", "en", "v1", true, 1.0f) + ".pcm")));
}

TEST_F(SpeakCommand, EightCallsOfOneTextAtOnceLeaveOneWholeFile) {
  with_engine();
  const std::string body = R"({"text":"The quick brown fox jumps over the lazy dog","lang":"en"})";
  std::vector<tessoru_test::Captured> calls;
  // All eight calls are routed before the first answer is read, so they can overlap while the file
  // does not exist yet.
  for (int i = 0; i < 8; ++i) {
    calls.push_back(make_call("speak", body));
    ASSERT_TRUE(router_.route(calls.back().call));
  }
  std::vector<std::string> answers;
  for (const auto& c : calls) answers.push_back(describe(c.get()));
  ASSERT_TRUE(answers[0].starts_with("OK ")) << answers[0];
  for (const auto& a : answers) EXPECT_EQ(a, answers[0]);
  // Equal answers alone would not reveal duplicate or leftover files, so the folder is checked for
  // one finished file and no temporary ones.
  EXPECT_EQ(tessoru_test::files_with(cache(), ".pcm").size(), 1u);
  EXPECT_TRUE(tessoru_test::files_with(cache(), ".tmp").empty());
  const std::string key = tessoru::tts_cache_key("The quick brown fox jumps over the lazy dog",
                                                 "en", "v1", false, 1.0f);
  const auto pcm = tessoru_base::base64_decode(
      nlohmann::json::parse(answers[0].substr(3))["audio"].get<std::string>());
  // The header is 24000 as a little-endian 32-bit number: 0x5dc0 is stored as c0 5d 00 00. The
  // explicit length 4 is needed because the literal contains zero bytes.
  EXPECT_EQ(tessoru_test::file_text(cache() / (key + ".pcm")),
            std::string("\xc0\x5d\x00\x00", 4) + *pcm);
}

}  // namespace
