// The account and sync commands through the real router, against the loopback cloud backend: the
// sign-in and what it keeps, the checks before a run, one run at a time, and a sign-out that never
// waits for the network.
#include "app/sync/sync_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/call_capture.h"
#include "app/router/command_context.h"
#include "app/router/router.h"
#include "app/state/app_state.h"
#include "app/state/secrets.h"
#include "app/state/state_registry.h"
#include "app/sync/account.h"
#include "app/sync/sync_runner.h"
#include "fakes/cloud_backend_fake.h"
#include "store/sqlite_store.h"
#include "tts-kokoro/tts_cache_key.h"

namespace fs = std::filesystem;

namespace tessoru {
namespace {

using tessoru_fakes::CloudBackendFake;
using tessoru_test::describe;
using tessoru_test::make_call;

constexpr const char* kEmail = "learner@example.com";
// The "#" and the non-ASCII letter show that the password reaches the backend unchanged inside the
// JSON body.
constexpr const char* kPassword = "Zq-7#unusual-Pässwort";

// Runs commands through a real router, with a store, a credentials file and a fake backend of the
// test's own. The router holds pointers to the registry and the runtime, so it is declared after
// them and destroyed before them; keep that order when adding members.
class SyncCommands : public testing::Test {
 protected:
  void SetUp() override {
    // The folder name holds only the process id, so tests in one process use the same folder in
    // turn and rely on it being emptied first.
    dir_ = fs::temp_directory_path() / ("tessoru-sync-cmd-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    secrets_testing::reset();
    secrets::set_root(dir_);
    auto store = tessoru_store::SqliteStore::open(dir_ / "tessoru.db");
    ASSERT_TRUE(store);
    state_->store = std::shared_ptr<tessoru_store::SqliteStore>(std::move(*store));
    state_->data_root = dir_;
    states_.publish(state_);
    ::setenv("TESSORU_SUPABASE_URL", fake_.base_url().c_str(), 1);
    ::setenv("TESSORU_SUPABASE_ANON_KEY", fake_.anon_key().c_str(), 1);
    ::setenv("TESSORU_TEST_MACHINE_ID", "machine-a", 1);
    fake_.add_user(kEmail, kPassword);
  }
  void TearDown() override {
    fake_.reset();  // releases any request still held
    ::unsetenv("TESSORU_SUPABASE_URL");
    ::unsetenv("TESSORU_SUPABASE_ANON_KEY");
    ::unsetenv("TESSORU_TEST_MACHINE_ID");
    secrets_testing::reset();
    fs::remove_all(dir_);
  }

  // Sends a command and returns without waiting for its answer. Tests that hold a backend request
  // need this, because call() would block until the request is released.
  tessoru_test::Captured start(const std::string& name,
                               const nlohmann::json& args = nlohmann::json::object()) {
    auto c = make_call(name, args.dump());
    EXPECT_TRUE(router_.route(c.call)) << name;
    return c;
  }
  std::string call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    return describe(start(name, args).get());
  }
  std::string sign_in(const std::string& email = kEmail, const std::string& password = kPassword) {
    return call("sync_sign_in", {{"email", email}, {"password", password}});
  }
  tessoru_store::SqliteStore& store() { return *state_->store; }
  // Parsing does not throw here: a missing or broken file gives a discarded value, for which
  // contains() is false. A check that a token is gone therefore also passes when the whole file is
  // gone.
  nlohmann::json secrets_file() {
    std::ifstream in(dir_ / "secrets.json");
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str(), nullptr, false);
  }

  fs::path dir_;
  CloudBackendFake fake_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  StateRegistry states_;
  std::shared_ptr<HeadlessApp> app_ = std::make_shared<HeadlessApp>("0.5.6");
  tessoru_base::TaskRuntime runtime_{
      tessoru_base::TaskRuntime::Options{2, 8, std::chrono::milliseconds(500)}};
  Router router_{{&states_, app_, &runtime_, {}}};
};

TEST_F(SyncCommands, SignInSendsThePasswordGrantAndKeepsTheToken) {
  // A secret of another kind is put in first, to show that signing in adds its token without
  // dropping what the file already holds.
  ASSERT_TRUE(secrets::set(secrets::kCloudKey, "sk-other"));
  // The address goes out as typed, with its capitals, while the answer shows it in lower case.
  EXPECT_EQ(sign_in("Learner@Example.com"),
            R"(OK {"configured":true,"signedIn":true,"email":"learner@example.com",)"
            R"("enabled":false,"lastSync":0})");
  const auto log = fake_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].target, "/auth/v1/token?grant_type=password");
  EXPECT_EQ(log[0].apikey, fake_.anon_key());
  // There is no session yet, so the request carries only the public key of the project and no
  // authorization header.
  EXPECT_EQ(log[0].authorization, std::nullopt);
  EXPECT_EQ(log[0].content_type, "application/json");
  EXPECT_EQ(nlohmann::json::parse(log[0].body),
            (nlohmann::json{{"email", "Learner@Example.com"}, {"password", kPassword}}));

  const auto held = copy_session(*state_);
  ASSERT_TRUE(held);
  const auto file = secrets_file();
  EXPECT_EQ(file["sync_refresh_token"], held->refresh_token);
  EXPECT_EQ(file["deepseek_api_key"], "sk-other");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "secrets.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SyncCommands, SignInRefusalsAndUnreachableBackends) {
  EXPECT_EQ(sign_in(kEmail, "wrong"), "ERR 邮箱或密码不对");
  EXPECT_FALSE(copy_session(*state_));

  ::setenv("TESSORU_SUPABASE_URL", "", 1);
  // Empties the request log, so that the check below proves that nothing was sent. An empty
  // address counts as not configured, and the command stops before any request.
  fake_.reset();
  EXPECT_EQ(sign_in(),
            "ERR 同步未配置(构建时设置 TESSORU_SUPABASE_URL 和 "
            "TESSORU_SUPABASE_ANON_KEY,或用同名环境变量启动)");
  EXPECT_TRUE(fake_.log().empty());
  EXPECT_EQ(call("sync_status"), R"(OK {"configured":false,"signedIn":false,"email":"",)"
                                 R"("enabled":false,"lastSync":0})");

  ::setenv("TESSORU_SUPABASE_URL", "http://127.0.0.1:9", 1);
  // Plain http is allowed to the own machine, so this address passes the check and fails only on
  // connecting. The address after it names another host and is refused for its scheme.
  EXPECT_TRUE(sign_in().starts_with("ERR 连不上服务器:")) << sign_in();
  ::setenv("TESSORU_SUPABASE_URL", "http://backend.example.com", 1);
  EXPECT_EQ(sign_in(),
            "ERR 后端地址必须是 https(明文 http 只允许连本机),请检查 "
            "TESSORU_SUPABASE_URL");
}

TEST_F(SyncCommands, SyncNowChecksInOrder) {
  // Signed out comes first, even without the switch.
  EXPECT_EQ(call("sync_now"), "ERR 未登录");
  ASSERT_TRUE(sign_in().starts_with("OK "));
  // The text "true" does not switch sync on, so the next call still reports it as off. Going
  // through set_sync_enabled does switch it on.
  ASSERT_TRUE(store().set_pref("sync_enabled", "true"));
  EXPECT_EQ(call("sync_now"), "ERR 同步没开启");
  EXPECT_EQ(call("set_sync_enabled", {{"enabled", true}}), "OK true");
  EXPECT_EQ(call("sync_now"), R"(OK {"pushed":0,"pulled":0,"imported":0,"words":0,"audio":0})");
  // substr(3) cuts off the leading "OK " and leaves the JSON.
  EXPECT_TRUE(nlohmann::json::parse(call("sync_status").substr(3))["lastSync"].get<int64_t>() > 0);
  EXPECT_FALSE(SYNC_RUNNING.load());
}

TEST_F(SyncCommands, SpeechGoesUpUnlessTheSwitchIsZero) {
  ASSERT_TRUE(sign_in().starts_with("OK "));
  EXPECT_EQ(call("set_sync_enabled", {{"enabled", true}}), "OK true");
  ASSERT_TRUE(store().add({"話す", "はなす", "", tessoru_core::lang::Lang::ja, std::nullopt}, 1));
  // The file must bear the very name the app would derive for this word, so the key is computed
  // with the same function and not written out.
  const std::string key = tessoru_tts_kokoro::tts_cache_key(
      "話す", "ja", tessoru_tts_kokoro::kTtsCacheVersion, /*word_mode=*/true, 1.0f);
  fs::create_directories(dir_ / "tts-cache");
  std::ofstream(dir_ / "tts-cache" / (key + ".pcm"), std::ios::binary) << "pcm";
  struct Case {
    std::optional<std::string> pref;
    int audio;
  };
  // Only "0" turns the upload off. A missing preference counts as on, and so does "false", which
  // is not the value looked for.
  for (const auto& c : std::vector<Case>{{std::nullopt, 1}, {"false", 1}, {"1", 1}, {"0", 0}}) {
    if (c.pref) {
      ASSERT_TRUE(store().set_pref("sync_audio", *c.pref));
    } else {
      ASSERT_TRUE(store().delete_pref("sync_audio"));
    }
    ASSERT_TRUE(store().delete_pref("sync_audio_sent"));  // the file counts as not sent yet
    const auto report = call("sync_now");
    ASSERT_TRUE(report.starts_with("OK ")) << report;
    EXPECT_EQ(nlohmann::json::parse(report.substr(3))["audio"], c.audio) << c.pref.value_or("-");
  }
}

TEST_F(SyncCommands, ASecondRunWhileOneIsHeldIsTurnedAway) {
  ASSERT_TRUE(sign_in().starts_with("OK "));
  ASSERT_TRUE(store().set_pref("sync_enabled", "1"));
  auto hold = fake_.hold("POST", "/functions/v1/r2-presign");
  auto first = start("sync_now");
  // Waiting until the request has arrived makes sure that the first run is under way. Without it
  // the second call could get in first and the result would depend on timing.
  hold->wait_arrived();
  EXPECT_EQ(call("sync_now"), "ERR 正在同步中,稍等一下");
  hold->release();
  EXPECT_TRUE(describe(first.get()).starts_with("OK {\"pushed\":0")) << describe(first.get());
  // The flag must be down again after the run, or each later run would be turned away.
  EXPECT_FALSE(SYNC_RUNNING.load());
}

TEST_F(SyncCommands, SignOutAnswersWhileTheLogoutIsHeld) {
  ASSERT_TRUE(sign_in().starts_with("OK "));
  ASSERT_TRUE(store().set_pref("sync_cursor", "1700000000"));
  ASSERT_TRUE(store().set_pref("stat_cursor", "1700000005"));
  // Copied before the sign-out, which drops the session; the last check needs the old token to see
  // that the backend has revoked it.
  const std::string old_refresh = copy_session(*state_)->refresh_token;
  auto hold = fake_.hold("POST", "/auth/v1/logout");

  // The logout request is still held here, so the answer can only come if the command does not
  // wait for the backend.
  EXPECT_EQ(call("sync_sign_out"), R"(OK {"configured":true,"signedIn":false,"email":"",)"
                                   R"("enabled":false,"lastSync":0})");
  // Signing out sets the sync cursor back to 0 but leaves the one for statistics where it was.
  EXPECT_EQ(store().get_pref("sync_cursor"), "0");
  EXPECT_EQ(store().get_pref("stat_cursor"), "1700000005");
  EXPECT_FALSE(secrets_file().contains("sync_refresh_token"));
  hold->wait_arrived();

  // A sign-in made now sends its token request only after the logout.
  auto again = start("sync_sign_in", {{"email", kEmail}, {"password", kPassword}});
  // The sign-in must still be waiting after 200 ms, and the last request logged is still the
  // logout. Were the token request sent earlier, the late logout could reach the backend after the
  // new sign-in.
  EXPECT_EQ(again.future.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(fake_.log().back().target, "/auth/v1/logout");
  hold->release();
  EXPECT_TRUE(describe(again.get()).starts_with("OK {\"configured\":true,\"signedIn\":true"));
  EXPECT_FALSE(fake_.refresh_token_live(old_refresh));
}

TEST_F(SyncCommands, ARunThatOutlivesASignOutStoresNothingAfterIt) {
  ASSERT_TRUE(sign_in().starts_with("OK "));
  ASSERT_TRUE(store().set_pref("sync_enabled", "1"));
  // An access token about to expire: the run refreshes it first, and the learner signs out while
  // the refresh is on its way.
  state_->sync_session.with([](auto& s) { s->expires_at = 0; });
  auto hold = fake_.hold("POST", "/auth/v1/token");
  auto run = start("sync_now");
  // The refresh is now known to be on its way, so the sign-out falls between the request and its
  // reply.
  hold->wait_arrived();
  EXPECT_TRUE(call("sync_sign_out").starts_with("OK "));
  hold->release();
  (void)run.get();
  // The run has ended, whatever its result. Had it stored the session from the late reply, the
  // learner would be signed in again, in memory or through the token in the file.
  EXPECT_FALSE(copy_session(*state_));
  EXPECT_FALSE(secrets_file().contains("sync_refresh_token"));
}

TEST_F(SyncCommands, RestoreReplacesTheStoredTokenOrForgetsADeadOne) {
  ASSERT_TRUE(sign_in().starts_with("OK "));
  const std::string first = copy_session(*state_)->refresh_token;
  // Dropping the session from memory while the token stays in the file gives the state the app is
  // in after a restart.
  state_->sync_session.with([](auto& s) { s.reset(); });
  ASSERT_TRUE(restore_account(*state_));
  const std::string second = secrets_file()["sync_refresh_token"];
  // Each refresh hands out a new token and ends the old one, so the file must be rewritten;
  // keeping the first token would make the next restore fail.
  EXPECT_NE(second, first);
  EXPECT_EQ(copy_session(*state_)->refresh_token, second);
  EXPECT_FALSE(fake_.refresh_token_live(first));

  state_->sync_session.with([](auto& s) { s.reset(); });
  ASSERT_TRUE(secrets::set(secrets::kRefreshToken, "never-issued"));
  // The backend refuses a token it never issued. The restore fails, no session is set, and the
  // useless token is removed from the file so that it is not tried again.
  EXPECT_FALSE(restore_account(*state_));
  EXPECT_FALSE(copy_session(*state_));
  EXPECT_FALSE(secrets::get(secrets::kRefreshToken));
}

}  // namespace
}  // namespace tessoru
