// In-app feedback: the client key, the backend's error text, and send_feedback / my_feedback
// through the real router against the loopback feedback backend.
#include "app/settings/feedback.h"

#include <httplib.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/call_capture.h"
#include "app/router/command_context.h"
#include "app/router/router.h"
#include "app/state/app_state.h"
#include "app/state/state_registry.h"
#include "fakes/feedback_backend_fake.h"
#include "store/sqlite_store.h"
#include "sync/backend.h"
#include "sync/session.h"

namespace fs = std::filesystem;

namespace tessoru {
namespace {

using tessoru_fakes::FeedbackBackendFake;
using tessoru_test::describe;
using tessoru_test::make_call;

// Drives the commands through a real Router with a temporary store and a loopback backend. The
// router holds raw pointers to states_ and runtime_, so it is declared last and destroyed first.
class Feedback : public testing::Test {
 protected:
  // The process id keeps test processes running side by side apart. The directory is removed first
  // because an earlier process with the same id may have left a database there.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tessoru-feedback-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto store = tessoru_store::SqliteStore::open(dir_ / "tessoru.db");
    ASSERT_TRUE(store);
    // The opened store moves into shared ownership inside the state, so a test can drop it with
    // reset() and act as an application that has none.
    state_->store = std::shared_ptr<tessoru_store::SqliteStore>(std::move(*store));
    states_.publish(state_);
    // The last argument 1 overwrites a value inherited from the shell, which would otherwise send
    // these requests elsewhere. Tests change both variables between calls, and the next call sees
    // the new value.
    setenv("TESSORU_SUPABASE_URL", fake_.base_url().c_str(), 1);
    setenv("TESSORU_SUPABASE_ANON_KEY", "anon-123", 1);
  }
  // The environment belongs to the whole process, so variables left set would leak into the next
  // test.
  void TearDown() override {
    unsetenv("TESSORU_SUPABASE_URL");
    unsetenv("TESSORU_SUPABASE_ANON_KEY");
    fs::remove_all(dir_);
  }
  // Sends the arguments as JSON text, as the page would, and returns the answer as "OK <json>" or
  // "ERR <message>". A name the router does not take gives "NOT ROUTED", which no expectation here
  // matches.
  std::string call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    auto c = make_call(name, args.dump());
    if (!router_.route(c.call)) return "NOT ROUTED";
    return describe(c.get());
  }
  std::string send(const std::string& body) {
    return call("send_feedback", {{"kind", "bug"}, {"body", body}, {"contact", "me@example.com"}});
  }
  void sign_in(const std::string& token) {
    state_->sync_session.with([&](auto& s) {
      s = std::make_shared<sync::Session>(sync::Session{token, "refresh", "a@b.c", 0});
    });
  }
  // Needs a store in the state: it must not be called once a test has reset it.
  tessoru_store::SqliteStore& store() { return *state_->store; }

  fs::path dir_;
  FeedbackBackendFake fake_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  StateRegistry states_;
  std::shared_ptr<HeadlessApp> app_ = std::make_shared<HeadlessApp>("0.5.6");
  tessoru_base::TaskRuntime runtime_{
      tessoru_base::TaskRuntime::Options{2, 4, std::chrono::milliseconds(500)}};
  Router router_{{&states_, app_, &runtime_, {}}};
};

TEST_F(Feedback, ClientKeyReadTrimmedOrReplaced) {
  EXPECT_EQ(feedback_client_key(nullptr), "");

  // A key that is valid apart from case and surrounding blanks is cleaned for the caller only; the
  // stored text stays as it was.
  store().set_pref("feedback_client_key", "  0123456789ABCDEF0123456789abcdef \n");
  EXPECT_EQ(feedback_client_key(&store()), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(store().get_pref("feedback_client_key"), "  0123456789ABCDEF0123456789abcdef \n");

  // 31 digits, 33 digits, a "g" among 32 characters, and nothing at all: each is replaced by 32
  // lowercase hex digits that are also written back.
  for (const char* bad : {"0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
                          "0123456789abcdef0123456789abcdeg", ""}) {
    store().set_pref("feedback_client_key", bad);
    const std::string key = feedback_client_key(&store());
    EXPECT_EQ(key.size(), 32u) << bad;
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    EXPECT_EQ(store().get_pref("feedback_client_key"), key);
    EXPECT_EQ(feedback_client_key(&store()), key);  // read back, not drawn again
  }
}

TEST_F(Feedback, ServerErrorText) {
  EXPECT_EQ(server_error_msg(R"({"error":"  too many  "})"), "too many");
  // Blank text, a number, another field, an array, no JSON and no text all give nullopt, which
  // lets the caller fall back to its own message.
  for (const char* none :
       {R"({"error":"   "})", R"({"error":3})", R"({"message":"x"})", R"(["error"])", "oops", ""}) {
    EXPECT_EQ(server_error_msg(none), std::nullopt) << none;
  }
}

TEST_F(Feedback, SendRefusalsComeFirst) {
  EXPECT_EQ(send(" \n\t "), "ERR 写点内容再发");
  unsetenv("TESSORU_SUPABASE_ANON_KEY");
  // The same blank body now gets the other refusal, so the backend check runs before the body
  // check.
  EXPECT_EQ(send(" \n\t "), "ERR 这个版本没编进后端地址 —— 反馈发不出去");
  EXPECT_EQ(send("真的有问题"), "ERR 这个版本没编进后端地址 —— 反馈发不出去");
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(Feedback, SendCarriesTheMessageInOrder) {
  EXPECT_EQ(send("  查词卡不出来 \n"), "OK null");
  sign_in("tok-9");
  EXPECT_EQ(call("send_feedback", {{"kind", "idea"}, {"body", "x"}, {"contact", ""}}), "OK null");
  const auto reqs = fake_.requests();
  // Must stop the test on failure, since both elements are indexed below.
  ASSERT_EQ(reqs.size(), 2u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/functions/v1/feedback");
  EXPECT_EQ(r.apikey, "anon-123");
  // The first message went out before sign_in, so it carries the anon key but no bearer token.
  EXPECT_EQ(r.authorization, "");
  EXPECT_EQ(r.content_type.substr(0, 16), "application/json");
  // The ordered type keeps the keys as they were sent; plain nlohmann::json sorts them and would
  // hide a changed order.
  const auto body = nlohmann::ordered_json::parse(r.body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "body", "client_key", "contact", "kind",
                                            "machine", "os"}));
  EXPECT_EQ(body["app_version"], "0.5.6");
  EXPECT_EQ(body["body"], "  查词卡不出来 \n");  // as the page passed it
  // Nothing stored a key beforehand: the first send drew one and saved it.
  EXPECT_EQ(body["client_key"], *store().get_pref("feedback_client_key"));
  EXPECT_EQ(body["contact"], "me@example.com");
  EXPECT_EQ(body["kind"], "bug");
  EXPECT_TRUE(body["os"].get<std::string>().starts_with("linux "));
  EXPECT_EQ(reqs[1].authorization, "Bearer tok-9");
}

TEST_F(Feedback, SendFailures) {
  struct Case {
    int status;
    std::string body;
    std::string want;
  };
  // A usable error text from the server is trimmed and shown. HTML, a blank error or an empty body
  // falls back to the status number.
  for (const auto& c : std::vector<Case>{{400, R"({"error":"  太长了 "})", "ERR 太长了"},
                                         {400, "<html>bad</html>", "ERR 发送失败(400)"},
                                         {400, R"({"error":"  "})", "ERR 发送失败(400)"},
                                         {503, "", "ERR 发送失败(503)"}}) {
    fake_.on_send({c.status, c.body});
    EXPECT_EQ(send("hello"), c.want) << c.body;
  }
  // Counts on nothing listening at this port. Only the prefix is compared, because the rest
  // depends on how the connection failed.
  setenv("TESSORU_SUPABASE_URL", "http://127.0.0.1:9", 1);
  EXPECT_TRUE(send("hello").starts_with("ERR 连不上服务器:"));
}

TEST_F(Feedback, TheTokenGoesOnlyOverHttpsOrToThisMachineAndIsNotRedirected) {
  // Signed in first, so that each request below would have a token to give away.
  sign_in("tok-secret");
  // Plain http to another host: refused before anything is sent, for both commands.
  setenv("TESSORU_SUPABASE_URL", "http://feedback.example.invalid", 1);
  const std::string insecure = "ERR " + std::string(sync::kInsecureBase);
  EXPECT_EQ(send("hello"), insecure);
  EXPECT_EQ(call("my_feedback"), insecure);

  // A loopback server that redirects every request to the feedback fake: not followed.
  httplib::Server redirector;
  const auto elsewhere = fake_.base_url();
  redirector.set_logger({});
  // Status 307 asks the client to repeat the same method and body at the new address, so a client
  // that followed it would show up in the fake's request list.
  auto to_fake = [&](const httplib::Request& req, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", elsewhere + req.target);
  };
  redirector.Post(".*", to_fake);
  redirector.Get(".*", to_fake);
  const int port = redirector.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  // listen_after_bind blocks until stop(), hence the thread. The address is set only once the
  // server is running.
  std::thread serving([&] { redirector.listen_after_bind(); });
  while (!redirector.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  setenv("TESSORU_SUPABASE_URL", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
  // These are EXPECTs because an early return would destroy a thread that is still joinable, which
  // ends the process.
  EXPECT_EQ(send("hello"), "ERR 发送失败(307)");
  EXPECT_EQ(call("my_feedback"), "ERR 收件失败");
  redirector.stop();
  serving.join();
  // The redirect target saw nothing, so neither the POST nor the GET was repeated there.
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(Feedback, MineMergesMailboxAndOwnRows) {
  // Id 3 is in both answers, with a reply only in the mailbox. The mailbox copy must win, or the
  // user would lose the reply.
  fake_.on_inbox({200, R"({"items":[
      {"id":3,"kind":"bug","body":"mail 3","reply":"ok","created_at":"2026-12-03T10:00:00Z","replied_at":"2026-12-04T00:00:00Z"},
      {"id":1,"kind":"idea","body":"mail 1","reply":null,"created_at":"2026-12-01T10:00:00Z","replied_at":null}]})"});
  fake_.on_rows({200, R"([
      {"id":3,"kind":"bug","body":"own 3","reply":null,"created_at":"2026-12-03T10:00:00Z","replied_at":null},
      {"id":2,"kind":"bug","body":"own 2","reply":null,"created_at":"2026-12-02T10:00:00Z","replied_at":null,"extra":true}])"});
  // Signed out: only the mailbox.
  auto got = nlohmann::json::parse(call("my_feedback").substr(3));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(fake_.requests().back().body,
            R"({"client_key":")" + *store().get_pref("feedback_client_key") + R"(","op":"inbox"})");

  sign_in("tok-1");
  const std::string raw = call("my_feedback");
  got = nlohmann::json::parse(raw.substr(3));
  // Mailbox rows 3 and 1 with own rows 3 and 2 make three, sorted by created_at from newest to
  // oldest: 3, 2, 1.
  ASSERT_EQ(got.size(), 3u) << raw;
  EXPECT_EQ(got[0]["body"], "mail 3");
  EXPECT_EQ(got[1]["body"], "own 2");
  EXPECT_EQ(got[2]["body"], "mail 1");
  EXPECT_NE(raw.find(R"("replied_at":null,"extra":true})"), std::string::npos);  // rows unchanged
  // The own rows are fetched after the mailbox, so their request is the last one recorded.
  const auto own = fake_.requests().back();
  EXPECT_EQ(own.method, "GET");
  EXPECT_EQ(
      own.target,
      "/rest/v1/"
      "feedback?order=created_at.desc&limit=50&select=id,kind,body,reply,created_at,replied_at");
  EXPECT_EQ(own.authorization, "Bearer tok-1");
  EXPECT_EQ(own.apikey, "anon-123");
}

TEST_F(Feedback, MineErrorsShowOnlyWithoutRows) {
  sign_in("tok-1");
  fake_.on_inbox({500, "{}"});
  fake_.on_rows({200, R"([{"id":5,"created_at":"b"},{"id":6,"created_at":"a"}])"});
  // The mailbox failed, but the own rows arrived, so the failure stays hidden.
  EXPECT_EQ(call("my_feedback"), R"(OK [{"id":5,"created_at":"b"},{"id":6,"created_at":"a"}])");

  fake_.on_rows({401, R"({"error":"jwt expired"})"});
  // Both reads failed: the mailbox error goes first, in its general wording because "{}" holds no
  // error text.
  EXPECT_EQ(call("my_feedback"), "ERR 收件失败");
  fake_.on_inbox({500, R"({"error":" 挂了 "})"});
  EXPECT_EQ(call("my_feedback"), "ERR 挂了");
  // A 200 answer whose items is not an array counts as an empty mailbox without an error, so the
  // error of the own rows comes through.
  fake_.on_inbox({200, R"({"items":"no"})"});
  EXPECT_EQ(call("my_feedback"), "ERR jwt expired");
  fake_.on_rows({500, ""});
  EXPECT_EQ(call("my_feedback"), "ERR 拉取失败");
  fake_.on_rows({200, R"({"not":"an array"})"});
  // Both answers have status 200 and neither holds an array, so the result is an empty list and
  // not an error.
  EXPECT_EQ(call("my_feedback"), "OK []");
}

// Answers nested past any real one (or no JSON at all) are failed reads, not crashes.
TEST_F(Feedback, MineReadsUnreadableAnswersAsFailedFetches) {
  // 100000 open brackets would exhaust the stack of a parser that recurses without a limit.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  fake_.on_inbox({200, R"({"items":)" + deep + "}"});
  EXPECT_EQ(call("my_feedback"), "ERR 收件失败");
  fake_.on_inbox({200, "<html>portal</html>"});
  EXPECT_EQ(call("my_feedback"), "ERR 收件失败");

  sign_in("tok-1");
  fake_.on_rows({200, deep});
  EXPECT_EQ(call("my_feedback"), "ERR 收件失败");
  fake_.on_inbox({200, R"({"items":[{"id":1}]})"});
  EXPECT_EQ(call("my_feedback"), R"(OK [{"id":1}])");
  // An object without items is an empty mailbox, which leaves the unreadable own rows as the error
  // to show.
  fake_.on_inbox({200, "{}"});
  EXPECT_EQ(call("my_feedback"), "ERR 拉取失败");
  // The error text itself cannot be read here, so the general message stands in for it.
  fake_.on_inbox({400, R"({"error":)" + deep + "}"});
  EXPECT_EQ(call("my_feedback"), "ERR 收件失败");
}

TEST_F(Feedback, MineWithoutStoreOrSession) {
  state_->store.reset();
  // No store means no client key for the mailbox, and no session means no own rows, so nothing is
  // asked.
  EXPECT_EQ(call("my_feedback"), "OK []");
  EXPECT_TRUE(fake_.requests().empty());
  sign_in("tok-2");
  fake_.on_rows({200, R"([{"id":1}])"});
  EXPECT_EQ(call("my_feedback"), R"(OK [{"id":1}])");
  // With a session but no store, the own rows are the single request.
  ASSERT_EQ(fake_.requests().size(), 1u);
  EXPECT_EQ(fake_.requests()[0].method, "GET");
  // Sending without a store still sends, with an empty client key.
  EXPECT_EQ(send("hi"), "OK null");
  EXPECT_EQ(nlohmann::json::parse(fake_.requests().back().body)["client_key"], "");
}

TEST_F(Feedback, MineWithoutBackendAsksNothing) {
  // Signed in, so only the missing anon key can be what stops the requests.
  sign_in("tok-3");
  unsetenv("TESSORU_SUPABASE_ANON_KEY");
  EXPECT_EQ(call("my_feedback"), "OK []");
  EXPECT_TRUE(fake_.requests().empty());
}

// The status the settings dot and the sync card read.
TEST_F(Feedback, SyncStatusReportsWhatIsHeld) {
  EXPECT_EQ(call("sync_status"),
            R"(OK {"configured":true,"signedIn":false,"email":"","enabled":false,"lastSync":0})");
  sign_in("tok-4");
  store().set_pref("sync_enabled", "1");
  store().set_pref("sync_last", "1765000000");
  // Only the address goes away: the session, the switch and the last sync time are still reported,
  // independently of configured.
  unsetenv("TESSORU_SUPABASE_URL");
  EXPECT_EQ(
      call("sync_status"),
      R"(OK {"configured":false,"signedIn":true,"email":"a@b.c","enabled":true,"lastSync":1765000000})");
}

TEST(DedupById, FirstOfEachIdThenNewestFirst) {
  using nlohmann::json;
  // Ids count as repeats here for 1 and -7. The string "1" differs from the number 1, and rows
  // without an id are all kept. So are both rows with 2.0 and both with 18446744073709551615,
  // which does not fit a signed 64-bit integer.
  const std::vector<json> in{
      {{"id", 1}, {"created_at", "2024-01-01"}, {"body", "first"}},
      {{"id", 1}, {"created_at", "2024-09-09"}, {"body", "repeat"}},
      {{"created_at", "2024-05-01"}, {"body", "no id"}},
      {{"created_at", "2024-05-01"}, {"body", "no id again"}},
      {{"id", "1"}, {"created_at", "2024-03-01"}},
      {{"id", 18446744073709551615u}, {"created_at", "2024-02-01"}},
      {{"id", 18446744073709551615u}, {"created_at", "2024-02-02"}},
      {{"id", 2.0}, {"created_at", "2024-04-01"}},
      {{"id", 2.0}, {"created_at", "2024-04-02"}},
      {{"id", -7}, {"created_at", 20240601}},
      {{"id", -7}},
      json::array({1, 2}),
  };
  const auto out = tessoru::dedup_by_id(in);
  // Of twelve inputs, in[1] and in[10] are dropped as repeats. in[0] stays although in[1] has a
  // later date: the first one seen wins, and sorting comes afterwards.
  std::vector<json> expected{
      in[2], in[3],  // equal dates keep their order
      in[8], in[7], in[4], in[6],
      in[5], in[0], in[9], in[11],  // no string date: the empty text, last
  };
  EXPECT_EQ(out, expected);
  // The same for the order-keeping JSON type.
  std::vector<nlohmann::ordered_json> ordered;
  // Going through text keeps 2.0 a float and the large id unsigned, so the same ten rows must
  // remain.
  for (const auto& v : in) ordered.push_back(nlohmann::ordered_json::parse(v.dump()));
  EXPECT_EQ(tessoru::dedup_by_id(ordered).size(), expected.size());
}

}  // namespace
}  // namespace tessoru
