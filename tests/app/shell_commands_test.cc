/*
 * Checks how shell commands change stored preferences and a running practice, how link names
 * become addresses, and how an external opener is launched. The preference tests write through the
 * command, then look at the store, the in-memory session or the saved snapshot for the effect. The
 * opener tests put a script named xdg-open first on PATH; it writes its arguments to a file, which
 * the test waits for and compares. Environment variables belong to the whole process, so the tests
 * that change them restore or clear them afterwards.
 */
#include "app/shell_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/app_state.h"
#include "app/practice_record.h"
#include "store/sqlite_store.h"
#include "store_state_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A file that cannot be opened gives an empty string, so a missing record shows up as a failed
// comparison.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ShellCommands : public tessoru_test::StoreStateTest {
 protected:
  ShellCommands() : StoreStateTest("shell") {}
  void SetUp() override {
    StoreStateTest::SetUp();
    state_.data_root = dir_;
  }

  // Places a session and two reviews straight into the shared state. A default-built session is
  // enough, because the tests only ask whether one exists and how many reviews there are.
  void start_practice() {
    state_.session.with(
        [](auto& s) { s = std::make_shared<tessoru_core::session::DrillSession>(); });
    state_.session_reviews.with([](auto& r) { r = {{1, "食べる"}, {2, "飲む"}}; });
  }
};

TEST_F(ShellCommands, TheHiddenKeyIsNeitherReadNorWritten) {
  // Stored directly, because the command refuses this key. With a value present, the nullopt below
  // means hidden and not merely unset.
  ASSERT_TRUE(state_.store->set_pref("deepseek_key", "sk-secret"));
  EXPECT_EQ(tessoru::get_pref(state_, "deepseek_key"), std::nullopt);
  EXPECT_FALSE(tessoru::set_pref(state_, "deepseek_key", "other"));
  EXPECT_EQ(state_.store->get_pref("deepseek_key"), "sk-secret");

  EXPECT_EQ(tessoru::get_pref(state_, "close_action"), std::nullopt);
  EXPECT_TRUE(tessoru::set_pref(state_, "close_action", "exit"));
  EXPECT_EQ(tessoru::get_pref(state_, "close_action"), "exit");
}

TEST_F(ShellCommands, ChangingTheDrillSourceAbandonsTheSession) {
  start_practice();
  // Set for the first time: counts as a change.
  EXPECT_TRUE(tessoru::set_pref(state_, "drill_source", "grammar"));
  EXPECT_FALSE(has_session());
  EXPECT_EQ(reviews(), 0u);

  // The same bytes again keep the session.
  start_practice();
  EXPECT_TRUE(tessoru::set_pref(state_, "drill_source", "grammar"));
  EXPECT_TRUE(has_session());
  EXPECT_EQ(reviews(), 2u);

  // Another key never touches it.
  EXPECT_TRUE(tessoru::set_pref(state_, "jlpt_level", "N4"));
  EXPECT_TRUE(has_session());

  // Here a value that was already set is replaced by a different one, which drops the session just
  // as the first write did.
  EXPECT_TRUE(tessoru::set_pref(state_, "drill_source", "vocab"));
  EXPECT_FALSE(has_session());
  EXPECT_EQ(reviews(), 0u);
}

TEST_F(ShellCommands, ChangingTheDrillSourceRemovesTheStoredSnapshot) {
  // Only the stored copy exists here, since the test starts no session in memory. The snapshot
  // must go even when there is no live practice to abandon.
  tessoru_core::session::DrillSession session({tessoru_core::drill::MechanicalDrill{}},
                                              std::nullopt);
  ASSERT_TRUE(tessoru::save_active_session(state_.store.get(), session, {{1, "食べる"}}, true));
  // Without this check the last expectation would also pass if nothing had been saved.
  ASSERT_TRUE(tessoru::load_practice_sessions(state_.store.get()).active);
  EXPECT_TRUE(tessoru::set_pref(state_, "drill_source", "vocab"));
  EXPECT_FALSE(tessoru::load_practice_sessions(state_.store.get()).active);
}

TEST_F(ShellCommands, WithoutStoreNothingIsReadOrWritten) {
  state_.store.reset();
  start_practice();
  EXPECT_EQ(tessoru::get_pref(state_, "drill_source"), std::nullopt);
  // The value would count as a change, but a write that fails must leave the running session
  // alone.
  EXPECT_FALSE(tessoru::set_pref(state_, "drill_source", "vocab"));
  EXPECT_TRUE(has_session());
}

TEST(OnboardingForced, FirstRunValues) {
  // The value is not read as a number: "0" means no, while "00" forces onboarding like any other
  // text. The lone byte 0xff is not valid UTF-8 and counts as not forced.
  const struct {
    const char* value;  // nullptr: unset
    bool forced;
  } cases[] = {{nullptr, false}, {"", false},   {"0", false},   {"00", true},
               {"1", true},      {"yes", true}, {"\xff", false}};
  for (const auto& c : cases) {
    if (c.value)
      ::setenv("TESSORU_FIRST_RUN", c.value, 1);
    else
      ::unsetenv("TESSORU_FIRST_RUN");
    EXPECT_EQ(tessoru::onboarding_forced(), c.forced) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv("TESSORU_FIRST_RUN");
}

TEST(LinkTargets, FixedTableOnly) {
  EXPECT_EQ(tessoru::link_address("site"), std::string(tessoru::kSiteBase));
  EXPECT_EQ(tessoru::link_address("changelog"), std::string(tessoru::kSiteBase) + "/#log");
  EXPECT_EQ(tessoru::link_address("deepseek-keys"),
            std::string(tessoru::kDeepseekPlatformBase) + "/api_keys");
  // Names match exactly, including case and trailing spaces, and a full address is not accepted as
  // a name. No stub is installed in this test, so the refusal has to come from the lookup, before
  // an opener is started.
  for (const char* bad : {"Site", "changelog ", "", "https://example.com"}) {
    EXPECT_EQ(tessoru::link_address(bad), std::nullopt) << bad;
    EXPECT_EQ(tessoru::open_link(bad), std::unexpected(std::string("未知链接目标:") + bad));
  }
}

// A stand-in opener first on PATH records its arguments, so nothing is really opened.
class Opener : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep runs at the same time from sharing a folder; the removal
    // below clears leftovers from an earlier process with the same id.
    dir_ = fs::temp_directory_path() /
           ("tessoru-open-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    record_ = dir_ / "args";
    const fs::path tool = dir_ / "bin" / "xdg-open";
    // Each argument becomes one line, so an argument split in two would show as two lines. The
    // script writes to a .tmp file and renames it at the end, so the record is complete as soon as
    // it exists.
    std::ofstream(tool) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                        << record_.string() << ".tmp'\nmv '" << record_.string() << ".tmp' '"
                        << record_.string() << "'\n";
    ::chmod(tool.c_str(), 0755);
    // getenv may return null, which must not reach the string constructor. The value is copied
    // because later setenv calls can invalidate the pointer.
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  // The old PATH stays behind the stub folder because the script itself needs to find mv.
  void use_stub() { ::setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1); }
  // The opener may still be running when the command returns, so this polls for up to 200 × 10 ms,
  // about two seconds. On timeout the result is empty.
  std::string recorded() {
    for (int i = 0; i < 200 && !fs::exists(record_); ++i) std::this_thread::sleep_for(10ms);
    return read(record_);
  }

  fs::path dir_, record_;
  std::string old_path_;
};

TEST_F(Opener, LinksReachTheOpenerAsOneArgument) {
  use_stub();
  auto r = tessoru::open_link("changelog");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->ends_with("/#log"));
  EXPECT_EQ(recorded(), *r + "\n");
}

TEST_F(Opener, LogFolderIsCreatedAndOpened) {
  use_stub();
  // The space and semicolon would split the path if it passed through a shell unquoted; the record
  // must still hold it as one line.
  const fs::path root = dir_ / "root; echo hi";
  auto r = tessoru::open_logs(root);
  ASSERT_TRUE(r) << r.error();
  // The answer names the log file, while the opener receives the folder that contains it.
  EXPECT_EQ(*r, (root / "logs" / "startup.log").string());
  EXPECT_TRUE(fs::is_directory(root / "logs"));
  EXPECT_EQ(recorded(), (root / "logs").string() + "\n");
}

TEST_F(Opener, AnOpenerThatCannotStartIsReported) {
  ::setenv("PATH", (dir_ / "empty").c_str(), 1);
  // The PATH folder is not created, so the lookup fails with ENOENT. Taking the text from the
  // system category keeps the expectation in step with the platform's wording.
  const std::string missing = std::system_category().message(ENOENT);
  EXPECT_EQ(tessoru::open_link("site"), std::unexpected("打不开链接:" + missing));
  EXPECT_EQ(tessoru::open_logs(dir_), std::unexpected("打不开文件夹:" + missing));
}

}  // namespace
