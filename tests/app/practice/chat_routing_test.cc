// The conversation, key and session-start commands through the real router and task runtime,
// against the loopback stand-in of the chat-completions service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/call_capture.h"
#include "app/router/command_context.h"
#include "app/router/router.h"
#include "app/state/app_state.h"
#include "app/state/secrets.h"
#include "app/state/state_registry.h"
#include "fakes/chat_completions_fake.h"
#include "model-deepseek/deepseek_client.h"
#include "store/sqlite_store.h"

namespace fs = std::filesystem;

namespace tessoru {
namespace {

using tessoru_fakes::ChatCompletionsFake;
using tessoru_test::describe;
using tessoru_test::make_call;

// Sends commands by name with JSON bodies, so argument parsing and reply formatting are tested
// along with the commands. Members are destroyed in reverse order, so router_ comes last: it goes
// before the registry, app and runtime it points to.
class ChatRouting : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tessoru-chat-routing-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Secrets are reached through free functions, not through the state, so what an earlier test
    // left there is cleared before the root moves to this directory.
    secrets_testing::reset();
    secrets::set_root(dir_);
    auto store = tessoru_store::SqliteStore::open(dir_ / "tessoru.db");
    ASSERT_TRUE(store);
    state_->store = std::shared_ptr<tessoru_store::SqliteStore>(std::move(*store));
    state_->data_root = dir_;
    // Published only once the store and root are set, so a command can't meet a half-filled state.
    states_.publish(state_);
    unsetenv("DEEPSEEK_API_KEY");
    setenv(std::string(tessoru_model_deepseek::kBaseUrlVariable).c_str(), fake_.base_url().c_str(),
           1);
  }
  void TearDown() override {
    unsetenv(std::string(tessoru_model_deepseek::kBaseUrlVariable).c_str());
    secrets_testing::reset();
    fs::remove_all(dir_);
  }
  // Returns the outcome as text starting with "OK " or "ERR ", so one comparison covers both
  // status and payload.
  std::string call(const std::string& name, const std::string& body = "{}") {
    auto c = make_call(name, body);
    if (!router_.route(c.call)) return "NOT ROUTED";
    return describe(c.get());
  }

  fs::path dir_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  ChatCompletionsFake fake_;
  StateRegistry states_;
  std::shared_ptr<HeadlessApp> app_ = std::make_shared<HeadlessApp>("0.0.0-test");
  tessoru_base::TaskRuntime runtime_{
      tessoru_base::TaskRuntime::Options{2, 4, std::chrono::milliseconds(500)}};
  Router router_{{&states_, app_, &runtime_, {}}};
};

TEST_F(ChatRouting, KeyThenConversationThenSession) {
  EXPECT_EQ(call("cloud_key_status"), "OK false");
  EXPECT_EQ(call("dialogue", R"({"history":[],"scaffold":null})"), "OK null");
  EXPECT_EQ(fake_.request_count(), 0u);

  const std::string key = "sk-ROUTED-5150";
  // The value is padded with spaces, and the Authorization header below shows it stored trimmed.
  EXPECT_EQ(call("set_cloud_key", R"({"value":"  )" + key + R"(  "})"), "OK null");
  EXPECT_EQ(call("cloud_key_status"), "OK true");

  fake_.then(ChatCompletionsFake::content(R"({"reply":"やあ!","recast":null})"));
  // Leaving scaffold out is accepted just like passing null.
  EXPECT_EQ(call("dialogue", R"({"history":[{"role":"user","text":"こんにちは"}]})"),
            R"(OK {"reply":"やあ!","recast":null,"used":[],"used_target":false})");
  EXPECT_EQ(fake_.requests().back().authorization, "Bearer " + key);
  EXPECT_EQ(call("dialogue_anchors"), "OK []");

  // A turn without its text fails while the arguments are read, and the error names the argument.
  EXPECT_TRUE(call("dialogue", R"({"history":[{"role":"user"}]})")
                  .starts_with("ERR invalid args `history` for command `dialogue`"));

  const std::string step = call("start_session");
  ASSERT_TRUE(step.starts_with("OK {")) << step;
  // Skips the three characters of "OK " to reach the JSON. With nothing saved, the session goes
  // straight to production.
  EXPECT_EQ(nlohmann::json::parse(step.substr(3))["kind"], "produce");
  EXPECT_EQ(state_->store->get_pref("session_rotation"), "1");

  // A blank value removes the key, and the secrets file goes with it.
  EXPECT_EQ(call("set_cloud_key", R"({"value":" "})"), "OK null");
  EXPECT_EQ(call("cloud_key_status"), "OK false");
  EXPECT_FALSE(fs::exists(dir_ / "secrets.json"));
}

}  // namespace
}  // namespace tessoru
