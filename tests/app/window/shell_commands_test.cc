/*
 * Checks the first-run switch, the table of link names and the commands that hand a link or the
 * log folder to the desktop. The opener tests put a small script named xdg-open first on PATH,
 * call the command and wait for the file in which the script notes its arguments. PATH and the
 * first-run variable belong to the whole process, so they are put back or unset afterwards.
 */
#include "app/window/shell_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A missing file reads as empty text, so a record that never appears fails the comparison.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(OnboardingForced, FirstRunValues) {
  const struct {
    const char* value;  // nullptr: unset
    // Only an unset or empty value and exactly "0" leave it off, "00" does not. The last value is
    // not valid UTF-8 and does not count either.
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
  for (const char* bad : {"Site", "changelog ", "", "https://example.com"}) {
    EXPECT_EQ(tessoru::link_address(bad), std::nullopt) << bad;
    // The error repeats the unknown name unchanged, blanks included.
    EXPECT_EQ(tessoru::open_link(bad), std::unexpected(std::string("未知链接目标:") + bad));
  }
}

// A stand-in opener first on PATH records its arguments, so nothing is really opened.
class Opener : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests running side by side out of each other's folder.
    dir_ = fs::temp_directory_path() /
           ("tessoru-open-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    record_ = dir_ / "args";
    const fs::path tool = dir_ / "bin" / "xdg-open";
    // The script writes one argument per line to a temporary name and then renames the file, so
    // recorded() cannot see it half written.
    std::ofstream(tool) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                        << record_.string() << ".tmp'\nmv '" << record_.string() << ".tmp' '"
                        << record_.string() << "'\n";
    ::chmod(tool.c_str(), 0755);
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  // The old PATH stays behind the stub, because the script itself needs mv.
  void use_stub() { ::setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1); }
  // The opener runs on its own: wait for its record (the bound only ends a hang).
  std::string recorded() {
    // 6,000 waits of 10 ms come to about a minute.
    for (int i = 0; i < 6000 && !fs::exists(record_); ++i) std::this_thread::sleep_for(10ms);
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
  // The blank and the semicolon would split the path if it went through a shell unquoted.
  const fs::path root = dir_ / "root; echo hi";
  auto r = tessoru::open_logs(root);
  ASSERT_TRUE(r) << r.error();
  // The result names the log file, while the opener is given its folder.
  EXPECT_EQ(*r, (root / "logs" / "startup.log").string());
  EXPECT_TRUE(fs::is_directory(root / "logs"));
  EXPECT_EQ(recorded(), (root / "logs").string() + "\n");
}

TEST_F(Opener, AnOpenerThatCannotStartIsReported) {
  ::setenv("PATH", (dir_ / "empty").c_str(), 1);
  // PATH points to a folder that does not exist, so starting the opener fails with ENOENT, and the
  // system's own text for it must follow the prefix.
  const std::string missing = std::system_category().message(ENOENT);
  EXPECT_EQ(tessoru::open_link("site"), std::unexpected("打不开链接:" + missing));
  EXPECT_EQ(tessoru::open_logs(dir_), std::unexpected("打不开文件夹:" + missing));
}

}  // namespace
