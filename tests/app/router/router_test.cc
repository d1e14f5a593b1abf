/*
 * Drives the router from an incoming call to its settled answer, first over the real command table
 * and then over a small table with handlers defined here. route finds the command by name, decodes
 * its arguments in declared order, supplies the state, app or window it asks for, runs the handler
 * and settles the call. Plain sync commands settle before route returns, while async ones settle
 * from a task, so the tests wait through get. State commands work only after an AppState has been
 * published to the registry. describe turns an answer into OK or ERR text for comparison.
 */
#include "app/router/router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/boot/command_table.h"
#include "app/call_capture.h"
#include "app/router/command_context.h"
#include "app/state/app_state.h"
#include "app/state/state_registry.h"
#include "assets/paths.h"
#include "store/sqlite_store.h"

namespace tessoru {
namespace {

using tessoru_test::describe;
using tessoru_test::make_call;

// Collects the names in a set, which makes the comparison independent of the order of the table.
std::set<std::string> names_with(Mode mode) {
  std::set<std::string> out;
  for (const auto& c : command_table()) {
    if (c.mode == mode) out.emplace(c.name);
  }
  return out;
}

TEST(CommandTable, HasEveryCommandOnceWithItsMode) {
  std::set<std::string> names;
  for (const auto& c : command_table()) names.emplace(c.name);
  // 78 rows and 78 distinct names together rule out duplicates. The modes checked below add up to
  // the same number: 13 async, 3 on a sync thread and 62 sync.
  EXPECT_EQ(command_table().size(), 78u);
  EXPECT_EQ(names.size(), 78u);
  EXPECT_EQ(names_with(Mode::kAsync),
            (std::set<std::string>{"start_session", "dialogue", "check_update", "run_update",
                                   "send_feedback", "my_feedback", "export_to_file", "speak",
                                   "fsi_voice_rescore", "pitch_contour", "pick_media_files",
                                   "sync_sign_in", "sync_now"}));
  EXPECT_EQ(
      names_with(Mode::kSyncThread),
      (std::set<std::string>{"video_transcribe", "video_refine", "capture_permission_guide"}));
  EXPECT_EQ(names_with(Mode::kSync).size(), 62u);
}

TEST(CommandTable, ContextInputsFollowTheArgumentsExceptForThePermissionGuide) {
  for (const auto& c : command_table()) {
    // Inputs are decoded in declared order, so a context input placed early could fail first and
    // hide the error of a later argument. The flag catches an argument that follows one.
    bool seen_context = false;
    for (const auto& p : c.params) {
      if (is_context(p.kind)) {
        seen_context = true;
      } else if (c.name != "capture_permission_guide") {
        EXPECT_FALSE(seen_context) << c.name << " declares " << p.key << " after a context input";
      }
    }
  }
  // An empty context is enough for a lookup, and the router then uses the real table.
  Router router({});
  const Command* guide = router.find("capture_permission_guide");
  ASSERT_NE(guide, nullptr);
  ASSERT_EQ(guide->params.size(), 2u);
  // This is the exception to the order rule: the app comes first and the texts argument second.
  EXPECT_EQ(guide->params[0].kind, ParamKind::kApp);
  EXPECT_EQ(guide->params[1].key, "texts");
}

// A router over the real table with its own (empty) state registry.
struct RealTable : ::testing::Test {
  // Declared before the router, which is given its address. Members are destroyed in reverse
  // order, so the registry outlives the router.
  StateRegistry states;
  std::shared_ptr<HeadlessApp> app = std::make_shared<HeadlessApp>("0.0.0-test");
  // The third entry is the task runtime, null here, and the empty table selects the real commands.
  // Async calls still settle without a runtime of the fixture's own.
  Router router{{&states, app, nullptr, {}}};

  // Meant for calls that settle before route returns, and it checks that they do. Tests of async
  // commands use make_call and wait through get instead.
  std::string call(const std::string& name, const std::string& body) {
    auto c = make_call(name, body);
    if (!router.route(c.call)) return "NOT ROUTED";
    EXPECT_TRUE(c.settled()) << name << " is sync and must settle before route returns";
    return describe(c.get());
  }
};

TEST_F(RealTable, NamesMatchExactly) {
  // Case, blanks, prefixes and longer names must all miss. route answers false and leaves the call
  // unsettled, so the same call can still be passed to route_or_reject, which settles it with an
  // error.
  for (std::string name : {"Lookup", "lookup ", " lookup", "look", "lookupx", "", "LOOKUP"}) {
    auto c = make_call(name);
    EXPECT_FALSE(router.route(c.call)) << "'" << name << "'";
    EXPECT_FALSE(c.settled());
    router.route_or_reject(c.call);
    EXPECT_EQ(describe(c.get()), "ERR Command " + name + " not found");
  }
  auto c = make_call("lookup", R"({"lemma":"x","lang":"ja"})");
  // The exact name with complete arguments is accepted, which shows that the misses above come
  // from the spelling.
  EXPECT_TRUE(router.route(c.call));
}

TEST_F(RealTable, DecodingNamesTheFirstFailingArgument) {
  struct Case {
    const char* name;
    const char* body;
    const char* expected;
  };
  // With an empty body edit_vocab reports id, and once id is there it reports lemma, so the first
  // failure ends the decoding. 5.0 is refused for an integer although it is whole.
  // 9223372036854775808 is 2^63, one past the i64 range, and 4294967296 is 2^32, one past u32.
  const Case cases[] = {
      {"analyze", "{}",
       "ERR invalid args `text` for command `analyze`: command analyze missing required key text"},
      {"edit_vocab", "{}",
       "ERR invalid args `id` for command `edit_vocab`: command edit_vocab missing required key "
       "id"},
      {"edit_vocab", R"({"id":1,"reading":"","gloss":""})",
       "ERR invalid args `lemma` for command `edit_vocab`: command edit_vocab missing required key "
       "lemma"},
      {"remove_vocab", R"({"id":"5"})",
       "ERR invalid args `id` for command `remove_vocab`: invalid type: string \"5\", expected "
       "i64"},
      {"remove_vocab", R"({"id":5.5})",
       "ERR invalid args `id` for command `remove_vocab`: invalid type: floating point `5.5`, "
       "expected i64"},
      {"remove_vocab", R"({"id":5.0})",
       "ERR invalid args `id` for command `remove_vocab`: invalid type: floating point `5.0`, "
       "expected i64"},
      {"remove_vocab", R"({"id":9223372036854775808})",
       "ERR invalid args `id` for command `remove_vocab`: invalid value: integer "
       "`9223372036854775808`, expected i64"},
      {"remove_vocab", R"({"id":null})",
       "ERR invalid args `id` for command `remove_vocab`: invalid type: null, expected i64"},
      {"video_add_clip", R"({"text":"a","atMs":-1,"title":"t","lang":"ja"})",
       "ERR invalid args `atMs` for command `video_add_clip`: invalid value: integer `-1`, "
       "expected u32"},
      {"video_add_clip", R"({"text":"a","atMs":4294967296,"title":"t","lang":"ja"})",
       "ERR invalid args `atMs` for command `video_add_clip`: invalid value: integer `4294967296`, "
       "expected u32"},
      {"clips_with", R"({"lemma":"a","lang":"ja","limit":-3})",
       "ERR invalid args `limit` for command `clips_with`: invalid value: integer `-3`, expected "
       "usize"},
      {"lookup", R"({"lemma":null,"lang":"ja"})",
       "ERR invalid args `lemma` for command `lookup`: invalid type: null, expected a string"},
      {"set_vocab_learning", R"({"id":1,"learning":"yes"})",
       "ERR invalid args `learning` for command `set_vocab_learning`: invalid type: string "
       "\"yes\", expected a boolean"},
      {"speak", R"({"text":"a","lang":"ja","speed":"fast"})",
       "ERR invalid args `speed` for command `speak`: invalid type: string \"fast\", expected f32"},
      {"doc_split", R"({"paras":["a",1]})",
       "ERR invalid args `paras` for command `doc_split`: invalid type: integer `1`, expected a "
       "string"},
      {"dialogue", R"({"history":[{"role":"user"}]})",
       "ERR invalid args `history` for command `dialogue`: missing field `text`"},
      {"video_refine", R"({"path":"p","cues":[{"start_ms":1,"text":"a"}],"fromMs":0})",
       "ERR invalid args `cues` for command `video_refine`: missing field `end_ms`"},
  };
  for (const auto& c : cases) {
    // Async commands settle from their task; wait for them.
    auto call = make_call(c.name, c.body);
    ASSERT_TRUE(router.route(call.call)) << c.name;
    EXPECT_EQ(describe(call.get()), c.expected) << c.name << " " << c.body;
  }
}

TEST_F(RealTable, ArgumentsNestedTooDeepAreADecodingErrorAndTheRouterLivesOn) {
  // The brackets are balanced, but 60000 levels are over the parser's limit of 512. The failure is
  // reported under the argument that needed the body.
  const std::string deep = R"({"texts":)" + std::string(60000, '[') + std::string(60000, ']') + "}";
  EXPECT_EQ(call("capture_permission_guide", deep),
            "ERR invalid args `texts` for command `capture_permission_guide`: the arguments are "
            "not valid JSON");
  // An ordinary call afterwards shows that the router still answers.
  EXPECT_EQ(call("analyze", "{}"),
            "ERR invalid args `text` for command `analyze`: command analyze missing required key "
            "text");
}

TEST_F(RealTable, BytesPayloadIsRejectedForJsonArguments) {
  auto c = make_call("analyze", "raw bytes");
  // The flag decides how the body is treated, whatever it contains. route still returns true
  // because the name was found; the failure travels in the answer.
  c.call.body_is_bytes = true;
  ASSERT_TRUE(router.route(c.call));
  EXPECT_EQ(describe(c.get()),
            "ERR invalid args `text` for command `analyze`: command analyze expected a value for "
            "key text but the IPC call used a bytes payload");
}

TEST_F(RealTable, StateIsRequiredOnlyByTheCommandsThatDeclareIt) {
  // Nothing has been published in this fixture. The id decodes, so the error comes from the state
  // that follows it.
  EXPECT_EQ(call("remove_vocab", R"({"id":5})"),
            "ERR state not managed for field `state` on command `remove_vocab`. You must call "
            "`.manage()` before using this command");
  // send_feedback decodes its three strings before the state.
  EXPECT_EQ(describe([&] {
              // send_feedback is async, so this waits through get; the call helper would expect it
              // to be settled at once.
              auto c = make_call("send_feedback", R"({"kind":"bug","body":"x","contact":""})");
              router.route(c.call);
              return c.get();
            }()),
            "ERR state not managed for field `state` on command `send_feedback`. You must call "
            "`.manage()` before using this command");
  // A stateless command answers.
  unsetenv("TESSORU_FIRST_RUN");
  // With the variable cleared, the answer does not depend on the environment the tests run in.
  EXPECT_EQ(call("onboarding_forced", "{}"), "OK false");
  EXPECT_EQ(call("app_version", "{}"), R"(OK "0.0.0-test")");
}

TEST_F(RealTable, WindowCommandNeedsAWindowOfItsOwn) {
  // The call names no window here. Below it names main, but the app has no window of that label,
  // so the result is the same.
  EXPECT_EQ(call("capture_permission_drag", "{}"), "ERR current webview is not a WebviewWindow");
  auto c = make_call("capture_permission_drag", "{}", "main");
  router.route(c.call);
  EXPECT_EQ(describe(c.get()), "ERR current webview is not a WebviewWindow");
}

TEST_F(RealTable, StoreCommandsAnswerFalseWithoutAStore) {
  // The state is published but its store pointer is empty. The state check passes, the handlers
  // run, and they answer false where an unpublished state gives an error.
  states.publish(std::make_shared<AppState>());
  EXPECT_EQ(call("remove_vocab", R"({"id":1})"), "OK false");
  EXPECT_EQ(call("set_vocab_tags", R"({"id":1,"tags":"a,b"})"), "OK false");
  EXPECT_EQ(call("set_vocab_learning", R"({"id":1,"learning":false})"), "OK false");
  EXPECT_EQ(call("set_sync_enabled", R"({"enabled":true})"), "OK false");
}

TEST_F(RealTable, StoreCommandsWriteThroughTheStore) {
  namespace fs = std::filesystem;
  // A database left by an earlier run could already hold the word or the setting, so the folder is
  // emptied first.
  const fs::path dir = fs::path(::testing::TempDir()) / "router_store";
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto opened = tessoru_store::SqliteStore::open(dir / "tessoru.db");
  ASSERT_TRUE(opened.has_value());
  auto state = std::make_shared<AppState>();
  // Ownership moves from the open result into the state. The test reads through the same store the
  // commands write to, so it sees their effect directly.
  state->store = std::shared_ptr<tessoru_store::SqliteStore>(std::move(*opened));
  state->data_root = dir;
  states.publish(state);

  tessoru_core::vocab::NewVocab word;
  word.lemma = "猫";
  auto id = state->store->add(word, 100);
  ASSERT_TRUE(id.has_value());
  const std::string sid = std::to_string(*id);

  // The answer says whether the write succeeded and not what the setting is now: switching off
  // answers true as well. The setting itself is stored as the text 1 or 0.
  EXPECT_EQ(call("set_sync_enabled", R"({"enabled":true})"), "OK true");
  EXPECT_EQ(state->store->get_pref("sync_enabled"), "1");
  EXPECT_EQ(call("set_sync_enabled", R"({"enabled":false})"), "OK true");
  EXPECT_EQ(state->store->get_pref("sync_enabled"), "0");

  // Blanks around the tags and a trailing comma do not make the command fail. The id is spliced in
  // without quotes because it must be a JSON number.
  EXPECT_EQ(call("set_vocab_tags", R"({"id":)" + sid + R"(,"tags":" a, b ,"})"), "OK true");
  EXPECT_EQ(call("set_vocab_learning", R"({"id":)" + sid + R"(,"learning":false})"), "OK true");
  auto item = state->store->get_vocab(*id);
  ASSERT_TRUE(item.has_value());
  EXPECT_FALSE(item->learning);

  EXPECT_EQ(call("remove_vocab", R"({"id":)" + sid + "}"), "OK true");
  // The second removal finds no word and answers false. Tagging the removed word fails in the same
  // way.
  EXPECT_EQ(call("remove_vocab", R"({"id":)" + sid + "}"), "OK false");
  EXPECT_EQ(call("set_vocab_tags", R"({"id":)" + sid + R"(,"tags":"x"})"), "OK false");
}

TEST_F(RealTable, AsrFlagsComeFromTheStateAndTheDataRoot) {
  namespace fs = std::filesystem;
  // Cleared so that the results follow from data_root alone and not from the environment.
  unsetenv("TESSORU_ASR_MODEL");
  unsetenv("TESSORU_ASSETS_DIR");
  const fs::path root = fs::path(::testing::TempDir()) / "router_asr";
  fs::remove_all(root);
  fs::create_directories(root);
  auto state = std::make_shared<AppState>();
  state->data_root = root;
  states.publish(state);

  EXPECT_EQ(call("asr_state", "{}"), "OK false");
  // The state is already published, and the command sees the changed flag without publishing
  // again.
  state->asr_running->store(true);
  EXPECT_EQ(call("asr_state", "{}"), "OK true");

  EXPECT_EQ(call("asr_model_ready", "{}"), "OK false");
  // The archive by itself makes the model count as ready, and one byte of content is enough.
  const fs::path archive =
      tessoru_assets::archive_path("asr-jp", tessoru_assets::assets_root(root));
  fs::create_directories(archive.parent_path());
  std::ofstream(archive) << "x";
  EXPECT_EQ(call("asr_model_ready", "{}"), "OK true");
  // The archive has to go first, or the last check would pass because of it. After this only
  // tokens.txt in the resolved folder can make the answer true.
  fs::remove(archive);
  const fs::path dir = tessoru_assets::resolve(root).asr;
  fs::create_directories(dir);
  std::ofstream(dir / "tokens.txt") << "x";
  EXPECT_EQ(call("asr_model_ready", "{}"), "OK true");
}

// ---- A small table of our own, to watch the handlers ----

Outcome echo(Invocation& inv) {
  // ordered_json keeps insertion order, so the answer reads lemma, reading, n. The plain json type
  // would sort the keys.
  nlohmann::ordered_json out;
  out["lemma"] = inv.get<std::string>("lemma");
  // opt gives an empty value both for a missing key and for null. Writing it back as null makes
  // that visible in the answer.
  auto reading = inv.opt<std::string>("reading");
  out["reading"] = reading ? nlohmann::ordered_json(*reading) : nlohmann::ordered_json(nullptr);
  out["n"] = inv.get<std::uint32_t>("n");
  return answer(out);
}
Outcome throws(Invocation&) {
  throw std::runtime_error("boom");
}
Outcome wrong_key(Invocation& inv) {
  // The table row declares no arguments, so asking for one fails inside the handler and shows how
  // the router reports it.
  return answer(inv.get<std::string>("nope"));
}
Outcome bytes(Invocation&) {
  // The explicit length matters: built from the literal alone, the string would end at its leading
  // zero byte and be empty.
  return answer_bytes(std::string("\x00\x01", 2));
}
Outcome message(Invocation&) {
  return fail("出错了");
}
Outcome on_thread(Invocation&) {
  return answer(std::string("async"));
}
Outcome blocking_throws(Invocation& inv) {
  // The exception is thrown in the blocking work, and inv.blocking returns it as an error the
  // handler can pass on. The lambda needs its int return type, because without it the type would
  // be void and *r below would have no value.
  auto r = inv.blocking([]() -> int { throw std::runtime_error("disk gone"); });
  if (!r) return fail(r.error());
  return answer(*r);
}
Outcome blocking_ok(Invocation& inv) {
  auto r = inv.blocking([] { return 41 + 1; });
  if (!r) return fail(r.error());
  return answer(*r);
}
// Atomic because the calls arrive on different threads. Nothing lowers it, so once four have
// arrived, each waiting call is bound to see it.
std::atomic<int> waiting{0};
// Waits, inside its blocking work, until four calls wait together (or gives up after 60 s, which
// only ends a hang: on a busy machine the four may take seconds to start).
Outcome rendezvous(Invocation& inv) {
  auto met = inv.blocking([] {
    waiting.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waiting.load() < 4 && std::chrono::steady_clock::now() < until) {
      // The short sleep leaves the processor free for calls that have not started yet.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return waiting.load() >= 4;
  });
  // If the blocking work itself failed, that counts as not having met.
  return answer(met.value_or(false));
}
Outcome window_label(Invocation& inv) {
  return answer(inv.window().label());
}
Outcome version(Invocation& inv) {
  return answer(inv.app().package_version());
}

// A window that has the label main and nothing else of use: a drag reports success without doing
// anything.
struct FakeWindow : WindowHandle {
  std::string label() const override { return "main"; }
  std::expected<void, std::string> start_file_drag(const std::string&) override { return {}; }
};

struct OwnTable : ::testing::Test {
  // Members are built in this order, so the table, registry, app and runtime exist before the
  // router receives them. In a row the last entry is the handler, null for unbuilt. The entry
  // before it wraps the error of failed blocking work, with {} replaced by that error. The
  // throwing handler appears twice, once sync and once async.
  std::vector<Command> table{
      {"echo",
       {{"lemma", ParamKind::kString},
        {"reading", ParamKind::kString, true},
        {"n", ParamKind::kUnsigned}},
       Mode::kSync,
       "",
       Failure::kNever,
       {},
       &echo},
      {"throws", {}, Mode::kSync, "", Failure::kNever, {}, &throws},
      {"throws_async", {}, Mode::kAsync, "", Failure::kNever, {}, &throws},
      {"wrong_key", {}, Mode::kSync, "", Failure::kNever, {}, &wrong_key},
      {"bytes", {}, Mode::kSync, "", Failure::kMessage, {}, &bytes},
      {"message", {}, Mode::kSync, "", Failure::kMessage, {}, &message},
      {"unbuilt",
       {{"id", ParamKind::kInteger}, {"state", ParamKind::kState}},
       Mode::kSync,
       "",
       Failure::kNever,
       {},
       nullptr},
      {"async", {{"lemma", ParamKind::kString}}, Mode::kAsync, "", Failure::kNever, {}, &on_thread},
      {"blocking_throws",
       {},
       Mode::kAsync,
       "",
       Failure::kMessage,
       "发音任务异常结束: {}",
       &blocking_throws},
      {"blocking_plain", {}, Mode::kAsync, "", Failure::kMessage, {}, &blocking_throws},
      {"blocking_ok", {}, Mode::kAsync, "", Failure::kMessage, {}, &blocking_ok},
      {"rendezvous", {}, Mode::kAsync, "", Failure::kNever, {}, &rendezvous},
      {"window",
       {{"window", ParamKind::kWindow}},
       Mode::kSync,
       "",
       Failure::kNever,
       {},
       &window_label},
      {"version", {{"app", ParamKind::kApp}}, Mode::kSync, "", Failure::kNever, {}, &version},
  };
  StateRegistry states;
  std::shared_ptr<HeadlessApp> app = std::make_shared<HeadlessApp>("1.2.3");
  // The runtime has two workers, fewer than the four calls that wait for each other further down.
  tessoru_base::TaskRuntime runtime{
      tessoru_base::TaskRuntime::Options{2, 8, std::chrono::milliseconds(500)}};
  Router router{{&states, app, &runtime, table}};

  // get waits for the answer, so this helper serves sync and async rows alike, unlike the one in
  // RealTable.
  std::string call(const std::string& name, const std::string& body = "{}",
                   const std::string& window = "") {
    auto c = make_call(name, body, window);
    if (!router.route(c.call)) return "NOT ROUTED";
    return describe(c.get());
  }
};

TEST_F(OwnTable, OptionalNullIsAbsentAndExtraKeysAreIgnored) {
  // A missing reading and a null one must give this same text. In the third call quiet is not
  // declared by the command and is passed over.
  const std::string none = R"(OK {"lemma":"猫","reading":null,"n":7})";
  EXPECT_EQ(call("echo", R"({"lemma":"猫","n":7})"), none);
  EXPECT_EQ(call("echo", R"({"lemma":"猫","reading":null,"n":7})"), none);
  EXPECT_EQ(call("echo", R"({"quiet":true,"lemma":"猫","n":7,"reading":"ねこ"})"),
            R"(OK {"lemma":"猫","reading":"ねこ","n":7})");
  // 4294967295 is 2^32 - 1, the largest value the unsigned kind accepts.
  EXPECT_EQ(call("echo", R"({"lemma":"a","n":4294967295})"),
            R"(OK {"lemma":"a","reading":null,"n":4294967295})");
  // An empty body counts as an empty argument object.
  EXPECT_EQ(call("echo", ""),
            "ERR invalid args `lemma` for command `echo`: command echo missing required key lemma");
}

TEST_F(OwnTable, ResultKindsSettleTheirWay) {
  auto c = make_call("bytes");
  router.route(c.call);
  // Compared by kind and raw data, so both bytes are checked, including the leading zero.
  const auto a = c.get();
  EXPECT_EQ(a.kind, tessoru_base::ipc::Answer::Kind::kBytes);
  EXPECT_EQ(a.data, std::string("\x00\x01", 2));
  EXPECT_EQ(call("message"), "ERR 出错了");
  EXPECT_EQ(call("version"), R"(OK "1.2.3")");
}

TEST_F(OwnTable, UnboundHandlerStillDecodesAndChecksState) {
  // Three calls show the order of checks: "x" fails as an id, 1 passes but finds no state, and
  // only with a state published does the missing handler come to light.
  EXPECT_EQ(
      call("unbuilt", R"({"id":"x"})"),
      "ERR invalid args `id` for command `unbuilt`: invalid type: string \"x\", expected i64");
  // rfind with position 0 finds a match only at the start, so a result of 0 means the text begins
  // with this prefix.
  EXPECT_EQ(call("unbuilt", R"({"id":1})").rfind("ERR state not managed", 0), 0u);
  states.publish(std::make_shared<AppState>());
  EXPECT_EQ(call("unbuilt", R"({"id":1})"), "ERR command unbuilt is not built yet");
}

TEST_F(OwnTable, ExceptionsBecomeRejections) {
  // The same handler runs sync and async, and both rejections have the same wording apart from the
  // command name.
  EXPECT_EQ(call("throws"), "ERR command throws failed: boom");
  EXPECT_EQ(call("throws_async"), "ERR command throws_async failed: boom");
  EXPECT_EQ(call("wrong_key"),
            "ERR command wrong_key failed: command wrong_key has no argument nope");
}

TEST_F(OwnTable, AsyncCommandsSettleFromTheRuntime) {
  // route only reports that the command was found; the answer comes later from the task, and get
  // waits for it.
  auto c = make_call("async", R"({"lemma":"x"})");
  ASSERT_TRUE(router.route(c.call));
  EXPECT_EQ(describe(c.get()), R"(OK "async")");
  // A decoding failure of an async command settles from its task too.
  EXPECT_EQ(
      call("async", "{}"),
      "ERR invalid args `lemma` for command `async`: command async missing required key lemma");
  EXPECT_EQ(call("blocking_ok"), "OK 42");
  // Both rows share one handler. The first has a wrapping text around the error, and the second
  // passes the error on unchanged.
  EXPECT_EQ(call("blocking_throws"), "ERR 发音任务异常结束: disk gone");
  EXPECT_EQ(call("blocking_plain"), "ERR disk gone");
}

TEST_F(OwnTable, ManyAsyncCallsEachSettleOnce) {
  // The vector grows while earlier calls may still be running, so the test relies on a moved
  // Captured still receiving its answer.
  std::vector<tessoru_test::Captured> calls;
  for (int i = 0; i < 64; ++i) {
    calls.push_back(make_call("blocking_ok"));
    router.route(calls.back().call);
  }
  // 64 calls on two workers cannot all run at once, yet each must end with its own answer.
  for (auto& c : calls) EXPECT_EQ(describe(c.get()), "OK 42");
}

TEST_F(OwnTable, WaitingAsyncCommandsDoNotStarveEachOther) {
  // Four calls that each wait for the others, on a runtime with two workers.
  std::vector<tessoru_test::Captured> calls;
  // If waiting work kept its worker, only two calls could start and the count would stop at 2.
  // After 60 seconds they would answer false, so OK true shows that blocked calls leave room for
  // the others.
  for (int i = 0; i < 4; ++i) {
    calls.push_back(make_call("rendezvous"));
    router.route(calls.back().call);
  }
  for (auto& c : calls) EXPECT_EQ(describe(c.get()), "OK true");
}

TEST_F(OwnTable, WindowComesFromTheCallingWebView) {
  // The label is looked up among the app's windows, so the same call fails before add_window and
  // succeeds after it. An empty label finds nothing even then.
  EXPECT_EQ(call("window", "{}", "main"), "ERR current webview is not a WebviewWindow");
  app->add_window(std::make_shared<FakeWindow>());
  EXPECT_EQ(call("window", "{}", "main"), R"(OK "main")");
  EXPECT_EQ(call("window", "{}", ""), "ERR current webview is not a WebviewWindow");
}

}  // namespace
}  // namespace tessoru
