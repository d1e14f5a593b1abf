/*
 * Runs the application's start-up step against a scratch home directory and checks the state,
 * files and log lines it leaves there. A test first seeds the home, for instance with a saved
 * practice record or with a directory where the database should be, and then calls the fixture's
 * run(), which returns after the background loader has finished. The loader gets services that
 * load nothing, so the results come from setup itself. The tray test calls run_setup directly
 * because it expects a failure, and the last test checks the list of due words on a store of its
 * own.
 */
#include "app/boot/setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "app/practice/practice_record.h"
#include "app/router/command_context.h"
#include "app/settings/prefs.h"
#include "app/state/log.h"
#include "app/state/state_registry.h"
#include "core/clock.h"
#include "store/sqlite_store.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Reads a file byte for byte. A file that cannot be opened gives an empty string, so a search for
// an expected line then fails instead of throwing.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loader services that touch nothing, so a test sees only the setup step itself.
tessoru::LoaderServices quiet_loader() {
  tessoru::LoaderServices s;
  // Answers with what resolve finds under the root and never reports progress.
  s.ensure_assets = [](const fs::path& root, const tessoru_assets::ProgressFn&) {
    return tessoru_assets::resolve(root);
  };
  return s;
}

class Setup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset before and after a test, so that log state from one home does not carry over to the
    // next.
    tessoru::log_testing::reset();
    home_ = fs::temp_directory_path() /
            ("tessoru-setup-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  void TearDown() override {
    tessoru::log_testing::reset();
    fs::remove_all(home_);
  }

  tessoru::SetupResult run() {
    tessoru::SetupOptions o;
    o.sync_thread = false;
    o.capture = false;
    o.home = std::optional<fs::path>(home_);
    // The fixture's own registry lets a test see what setup published without sharing it with
    // other tests.
    o.registry = &registry_;
    o.loader_services = quiet_loader();
    o.rename_pause = 1ms;
    testing::internal::CaptureStderr();
    auto r = tessoru::run_setup(app_, std::move(o));
    EXPECT_TRUE(r.has_value());
    // The loader may still be running when run_setup returns. Waiting here keeps its output inside
    // the capture and makes the state settled for the checks that follow.
    r->loader_done.wait();
    stderr_ = testing::internal::GetCapturedStderr();
    return std::move(*r);
  }

  fs::path home_;
  tessoru::StateRegistry registry_;
  std::shared_ptr<tessoru::HeadlessApp> app_ = std::make_shared<tessoru::HeadlessApp>("0.5.6");
  std::string stderr_;
};

TEST_F(Setup, AnUnopenableDatabaseRunsWithoutStore) {
  // A directory at the database's path cannot be opened as a file, so the open fails whatever
  // rights the test runs with.
  fs::create_directories(home_ / ".tessoru" / "tessoru.db");
  auto r = run();
  ASSERT_TRUE(r.state);
  EXPECT_EQ(registry_.get(), r.state);
  EXPECT_FALSE(r.state->store);
  EXPECT_EQ(r.state->rotation_counter.load(), 0u);
  EXPECT_NE(read(home_ / ".tessoru" / "logs" / "startup.log")
                .find("[tessoru] 无法打开本地 DB,降级为无持久模式"),
            std::string::npos);
  // Without a store, reading a preference gives nothing and writing one reports false, so callers
  // need no check of their own.
  EXPECT_EQ(tessoru::get_pref(*r.state, "anything"), std::nullopt);
  EXPECT_FALSE(tessoru::set_pref(*r.state, "anything", "1"));
}

TEST_F(Setup, OpensTheStoreAndPreparesTheSpeechCache) {
  auto r = run();
  ASSERT_TRUE(r.state->store);
  EXPECT_EQ(r.state->data_root, home_ / ".tessoru");
  EXPECT_TRUE(fs::is_regular_file(home_ / ".tessoru" / "tessoru.db"));
  // The whole file must be this one character, with no newline after it.
  EXPECT_EQ(read(home_ / ".tessoru" / "tts-cache" / "EPOCH"), "4");
  // The quiet loader supplies no dictionary, so the holder stays empty, yet the attempt is marked
  // as made. That tells "tried and found none" from "not tried yet".
  EXPECT_FALSE(r.state->jmdict->filled());
  EXPECT_TRUE(r.state->dict_attempted->load());
  const std::string log = read(home_ / ".tessoru" / "logs" / "startup.log");
  EXPECT_NE(log.find("[tessoru] ==== 启动 v0.5.6 @ "), std::string::npos);
  // A missing log would also pass this check, but the line above has shown that the log was
  // written.
  EXPECT_EQ(log.find("无法打开本地 DB"), std::string::npos);
}

TEST_F(Setup, RestoresThePracticeRecordAndTheActiveSession) {
  fs::create_directories(home_ / ".tessoru");
  {
    // The store lives in this inner block so that it is closed before run() opens the same
    // database.
    auto store = tessoru_store::SqliteStore::open(home_ / ".tessoru" / "tessoru.db");
    ASSERT_TRUE(store);
    tessoru::PracticeSessions record;
    // Seven default entries are enough, because the restored rotation counter is the length of the
    // history: 7.
    record.history.resize(7);
    ASSERT_TRUE(tessoru::save_practice_sessions(store->get(), record));
    tessoru_core::drill::MechanicalDrill drill;
    drill.pattern = "N4 · 〜ている";
    drill.cue = "食べる";
    drill.expected = "食べている";
    tessoru_core::session::DrillSession session({drill}, std::nullopt);
    ASSERT_TRUE(tessoru::save_active_session(store->get(), session, {{1, "食べる"}}, true));
  }
  auto r = run();
  EXPECT_EQ(r.state->rotation_counter.load(), 7u);
  // The fallbacks, false and 0, differ from the expected values, so an answer that came from a
  // fallback fails the test.
  EXPECT_TRUE(r.state->session.with_or(false, [](auto& s) { return s != nullptr; }));
  EXPECT_EQ(r.state->session_reviews.with_or(std::size_t{0}, [](auto& l) { return l.size(); }), 1u);
}

TEST_F(Setup, TheTrayStepIsTheOnlyOneThatFails) {
  tessoru::SetupOptions o;
  o.sync_thread = false;
  o.capture = false;
  o.home = std::optional<fs::path>(home_);
  o.registry = &registry_;
  o.loader_services = quiet_loader();
  bool window = false;
  // The tray step fails before the main window is prepared, so the flag set by the next hook must
  // stay false.
  o.build_tray = []() -> std::expected<void, std::string> { return std::unexpected("托盘坏了"); };
  o.prepare_main_window = [&] { window = true; };
  testing::internal::CaptureStderr();
  auto r = tessoru::run_setup(app_, std::move(o));
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "托盘坏了");
  EXPECT_FALSE(window);
  EXPECT_TRUE(registry_.published()) << "the state is published before the tray is built";
}

TEST(DueTexts, ReadingOrLemmaInTheStoresOrderWithDuplicates) {
  const std::int64_t today = tessoru::today_day();
  EXPECT_TRUE(tessoru::due_texts(nullptr, today, 0).empty());
  const fs::path dir = fs::temp_directory_path() / ("tessoru-due-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto store = tessoru_store::SqliteStore::open(dir / "t.db");
  ASSERT_TRUE(store);
  // The first and third words differ in lemma but share a reading, so that reading must appear
  // twice. The second has no reading and gives its lemma, with the full-width letters unchanged.
  for (auto [lemma, reading] :
       {std::pair{"食べる", "たべる"}, std::pair{"ＡＢＣ", ""}, std::pair{"喰べる", "たべる"}}) {
    tessoru_core::vocab::NewVocab w;
    w.lemma = lemma;
    w.reading = reading;
    ASSERT_TRUE((*store)->add(w, today - 1));
  }
  auto texts = tessoru::due_texts(store->get(), today, today * 1440);
  const std::vector<std::string> expected = {"たべる", "ＡＢＣ", "たべる"};
  EXPECT_EQ(texts, expected);
  // The store is closed before the directory that holds its database is removed.
  store->reset();
  fs::remove_all(dir);
}

}  // namespace
