/*
 * Checks that values set under the legacy prefix are copied to the current one, with one hint per
 * copy on standard error. The environment is shared by the whole process, so the fixture clears
 * both names of each suffix in the table before and after a test.
 */
#include "app/state/env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class LegacyEnv : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (auto suffix : tessoru::kLegacyEnvSuffixes) {
      ::unsetenv(("TESSORU_" + std::string(suffix)).c_str());
      ::unsetenv(("TESSOR_" + std::string(suffix)).c_str());
    }
  }
  static std::string run() {
    testing::internal::CaptureStderr();
    tessoru::copy_legacy_env();
    return testing::internal::GetCapturedStderr();
  }
  static const char* get(const char* name) { return std::getenv(name); }
};

// The byte FF is not valid UTF-8, which shows that the value is passed on byte for byte.
TEST_F(LegacyEnv, OnlyTheLegacyVariableIsCopiedWithOneHint) {
  ::setenv("TESSOR_UPDATE_URL", "x\xff", 1);
  EXPECT_EQ(run(), "[tessoru] 沿用旧环境变量 TESSOR_UPDATE_URL(请改成 TESSORU_UPDATE_URL)\n");
  ASSERT_NE(get("TESSORU_UPDATE_URL"), nullptr);
  EXPECT_STREQ(get("TESSORU_UPDATE_URL"), "x\xff");
}

TEST_F(LegacyEnv, AnEmptyCurrentValueCountsAsSet) {
  ::setenv("TESSORU_DICT", "", 1);
  ::setenv("TESSOR_DICT", "/legacy", 1);
  EXPECT_EQ(run(), "");
  EXPECT_STREQ(get("TESSORU_DICT"), "");
}

// DICT is a prefix of DICT_ZH, so a match by prefix would wrongly set TESSORU_DICT too.
TEST_F(LegacyEnv, SuffixesAreMatchedWhole) {
  ::setenv("TESSOR_DICT_ZH", "/zh", 1);
  run();
  EXPECT_STREQ(get("TESSORU_DICT_ZH"), "/zh");
  EXPECT_EQ(get("TESSORU_DICT"), nullptr);
}

TEST_F(LegacyEnv, AllThirteenInTableOrder) {
  for (auto suffix : tessoru::kLegacyEnvSuffixes) {
    ::setenv(("TESSOR_" + std::string(suffix)).c_str(), "v", 1);
  }
  std::string expected;
  for (auto suffix : tessoru::kLegacyEnvSuffixes) {
    expected += "[tessoru] 沿用旧环境变量 TESSOR_" + std::string(suffix) + "(请改成 TESSORU_" +
                std::string(suffix) + ")\n";
  }
  EXPECT_EQ(run(), expected);
}

}  // namespace
