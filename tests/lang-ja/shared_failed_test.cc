// The process-wide slot can change once only, so each outcome has its own test executable.
#include "lang-ja/shared.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log_hook.h"
#include "fixtures/mini_unidic.h"

namespace {
std::vector<std::string> g_lines;
void record(std::string_view line) { g_lines.emplace_back(line); }
}  // namespace

TEST(SharedAnalyser, MissingDirectoryFailsForGood) {
  namespace lj = tessoru_lang_ja;
  tessoru_base::set_log_sink(&record);
  EXPECT_EQ(lj::shared_state(), lj::kSharedLoading);
  EXPECT_EQ(lj::shared(), nullptr);

  EXPECT_EQ(lj::init_shared_logged("/nonexistent/unidic"), nullptr);
  EXPECT_EQ(lj::shared_state(), lj::kSharedFailed);
  EXPECT_EQ(lj::shared(), nullptr);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"[tessoru] UniDic 载入失败(/nonexistent/unidic),日语能力软退"}));

  // A later load with a good directory changes nothing.
  EXPECT_EQ(lj::init_shared(tessoru_test::mini_unidic_dir()), nullptr);
  EXPECT_EQ(lj::shared_state(), lj::kSharedFailed);
  tessoru_base::set_log_sink(nullptr);
}
