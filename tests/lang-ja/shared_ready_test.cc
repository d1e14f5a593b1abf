// The process-wide slot can change once only: each outcome is a test of its own, and CTest runs
// every test in a process of its own.
#include "lang-ja/shared.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fixtures/mini_unidic.h"

TEST(SharedAnalyser, LoadsOnceAndStaysReady) {
  namespace lj = tessoru_lang_ja;
  EXPECT_EQ(lj::shared_state(), lj::kSharedLoading);

  // Readers racing the loader see nothing or the finished provider, never wait.
  std::atomic<bool> stop{false};
  std::atomic<int> seen_ready{0};
  std::thread reader([&] {
    while (!stop) {
      if (const auto* p = lj::shared()) {
        if (p->tokenize("学校").size() == 1) ++seen_ready;
      }
    }
  });

  const std::string dir = tessoru_test::mini_unidic_dir().string();
  const auto* provider = lj::init_shared(dir);
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(lj::shared_state(), lj::kSharedReady);
  EXPECT_EQ(lj::shared(), provider);

  // A second initialisation, even with a bad path, keeps the first provider.
  EXPECT_EQ(lj::init_shared("/nonexistent/unidic"), provider);
  EXPECT_EQ(lj::shared(), provider);
  EXPECT_EQ(lj::shared_state(), lj::kSharedReady);

  while (seen_ready == 0) std::this_thread::yield();
  stop = true;
  reader.join();
}
