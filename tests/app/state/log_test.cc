/*
 * Checks the startup log: masking of mail addresses, the banner, rotation by size, the rule that
 * the first opened file is kept, and writing from many threads. Standard error is captured
 * wherever lines are logged, so that the raw text there can be compared with the masked text in
 * the file. The log slot is process-wide, and a test that wants another file opened has to reset
 * it first.
 */
#include "app/state/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/state/version.h"

namespace fs = std::filesystem;

namespace tessoru {
namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// getline drops the line ends, and the "\n" closing the last line adds no empty entry, so the size
// equals the number of lines logged.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Each test gets an empty data root and an empty log slot.
class LogTest : public testing::Test {
 protected:
  void SetUp() override {
    log_testing::reset();
    root_ = fs::path(testing::TempDir()) /
            ("log-" + std::to_string(getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    log_testing::reset();
    fs::remove_all(root_);
  }
  fs::path log_path() const { return root_ / "logs" / "startup.log"; }

  fs::path root_;
};

TEST(MaskEmails, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"张三abc@example.com", "张***@example.com"},  // Chinese right before joins the local part
      {"a@b.co", "a***@b.co"},                       // one-character local part
      {"@user.name hi", "@user.name hi"},            // "@" first in the message
      {"ping @bob.x now", "ping @bob.x now"},        // a blank right before
      {"cc x@handle now", "cc x@handle now"},        // a domain without a dot
      {"to a.b_c%d+e-f@ex.com, ok", "to a***@ex.com, ok"},
      {"(bob@ex.com)", "(b***@ex.com)"},
      {"see bob@ex.com/path", "see b***@ex.com/path"},
      {"end bob@ex.com.", "end b***@ex.com."},  // a trailing dot is in the domain
      {"key:bob@mail-1.ex.com x", "key:b***@mail-1.ex.com x"},
      {"a@x.io and b@y.io", "a***@x.io and b***@y.io"},
      {"a@b.c@d.e", "a***@b***@d.e"},  // a chain: the first domain is the next local part
      {"x@y@z.com", "x@y***@z.com"},
      {"１２@例え.jp", "１***@例え.jp"},  // full-width digits and Japanese are alphanumeric
      {"no address here", "no address here"},
      {"", ""},
      {"bad \xff@ex.com", "bad \xff@ex.com"},  // an invalid byte is kept and ends the local part
  };
  for (const auto& c : cases) EXPECT_EQ(mask_emails(c.in), c.out) << c.in;
}

TEST_F(LogTest, BannerFirstThenMaskedLinesWhileStandardErrorStaysRaw) {
  testing::internal::CaptureStderr();
  log_line("[tessoru] before the file {}", 1);
  init_log(root_, kVersion);
  log_line("[tessoru] 用户 {}", "张三abc@example.com");
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_NE(err.find("[tessoru] before the file 1\n"), std::string::npos);
  EXPECT_NE(err.find("[tessoru] 用户 张三abc@example.com\n"), std::string::npos);
  EXPECT_EQ(err.find("***"), std::string::npos);

  const auto lines = lines_of(read_file(log_path()));
  // The line logged before init_log went to standard error only and is not made up for later, so
  // the file holds the banner and one line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(
      lines[0],
      std::regex(
          R"([1-9][0-9]* \[tessoru\] ==== 启动 v0\.5\.6 @ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d ====)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1],
                               std::regex(R"([1-9][0-9]* \[tessoru\] 用户 张\*\*\*@example\.com)")))
      << lines[1];
}

TEST_F(LogTest, RotatesOnlyAboveTheThresholdReplacingTheOldCopy) {
  // The two sizes sit on either side of the limit: a log of exactly kLogRotateBytes is continued,
  // one byte more is rotated.
  for (std::uintmax_t size : {kLogRotateBytes, kLogRotateBytes + 1}) {
    // Without the reset the second round would go on writing to the file opened in the first, and
    // nothing would be rotated.
    log_testing::reset();
    fs::remove_all(root_ / "logs");
    fs::create_directories(root_ / "logs");
    std::ofstream(log_path(), std::ios::binary) << std::string(size, 'x');
    std::ofstream(root_ / "logs" / "startup.log.1", std::ios::binary) << "old copy";

    testing::internal::CaptureStderr();
    init_log(root_, "9.9.9");
    testing::internal::GetCapturedStderr();

    const std::string log = read_file(log_path());
    const std::string copy = read_file(root_ / "logs" / "startup.log.1");
    if (size > kLogRotateBytes) {
      EXPECT_EQ(copy, std::string(size, 'x'));
      EXPECT_TRUE(
          std::regex_match(log, std::regex(R"(\d+ \[tessoru\] ==== 启动 v9\.9\.9 @ .* ====\n)")))
          << log;
    } else {
      EXPECT_EQ(copy, "old copy");
      // Below or at the limit the banner is appended: the old bytes stay in front, and the search
      // for the banner starts after them.
      EXPECT_EQ(log.substr(0, size), std::string(size, 'x'));
      EXPECT_NE(log.find("启动 v9.9.9", size), std::string::npos);
    }
  }
}

TEST_F(LogTest, OnlyTheFirstOpenKeepsItsFileAndAnUnusableRootLogsToStandardErrorOnly) {
  // A data root that is a plain file cannot hold logs/.
  const fs::path blocked = root_ / "blocked";
  std::ofstream(blocked) << "file";
  testing::internal::CaptureStderr();
  init_log(blocked, "1.0.0");
  log_line("still on stderr");
  // The failed open did not take the slot, so this call can still open its file. The third one
  // finds the slot taken and adds only its banner to that same file.
  init_log(root_, "2.0.0");
  init_log(root_ / "second", "3.0.0");
  log_line("after");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("still on stderr\n"), std::string::npos);
  EXPECT_NE(err.find("启动 v1.0.0"), std::string::npos);

  const std::string log = read_file(log_path());
  EXPECT_EQ(log.find("still on stderr"), std::string::npos);
  EXPECT_NE(log.find("启动 v2.0.0"), std::string::npos);
  EXPECT_NE(log.find("启动 v3.0.0"), std::string::npos);  // the banner goes to the first file
  EXPECT_NE(log.find(" after\n"), std::string::npos);
  // Both no file and an empty one are accepted under the second root; what counts is that no line
  // went there.
  EXPECT_FALSE(fs::exists(root_ / "second" / "logs" / "startup.log") &&
               fs::file_size(root_ / "second" / "logs" / "startup.log") > 0);
}

TEST_F(LogTest, LinesFromManyThreadsNeverInterleave) {
  testing::internal::CaptureStderr();
  init_log(root_, kVersion);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i)
        log_line("[tessoru] thread {} line {} {}", t, i, std::string(100, 'a' + t));
    });
  }
  // All writers must be done before the file is read, or the line count below would vary.
  for (auto& th : threads) th.join();
  testing::internal::GetCapturedStderr();

  const auto lines = lines_of(read_file(log_path()));
  ASSERT_EQ(lines.size(), 1u + 8 * 200);
  // Thread 3, for example, writes its digit and then 100 times "d". The pattern takes one letter
  // and 99 repeats of it, so a line with another thread's text mixed in does not match.
  const std::regex shape(R"(\d+ \[tessoru\] thread (\d) line \d+ ([a-h])\2{99})");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, shape)) << lines[i];
    // Ties the digit to the letter: thread 3 gives '3' - '0' = 3, and 'd' - 'a' = 3.
    EXPECT_EQ(m[1].str()[0] - '0', m[2].str()[0] - 'a');
  }
}

}  // namespace
}  // namespace tessoru
