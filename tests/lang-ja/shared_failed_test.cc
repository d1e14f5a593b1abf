// The process-wide slot can change once only: each outcome is a test of its own, and CTest runs
// every test in a process of its own.
#include "lang-ja/shared.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/mini_unidic.h"

TEST(SharedAnalyser, MissingDirectoryFailsForGood) {
  namespace lj = tessoru_lang_ja;
  EXPECT_EQ(lj::shared_state(), lj::kSharedLoading);
  EXPECT_EQ(lj::shared(), nullptr);

  EXPECT_EQ(lj::init_shared("/nonexistent/unidic"), nullptr);
  EXPECT_EQ(lj::shared_state(), lj::kSharedFailed);
  EXPECT_EQ(lj::shared(), nullptr);

  // A later load with a good directory changes nothing.
  EXPECT_EQ(lj::init_shared(tessoru_test::mini_unidic_dir()), nullptr);
  EXPECT_EQ(lj::shared_state(), lj::kSharedFailed);
}
