#include "app/sync/sync_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::atomic<bool> g_release_hung_sync{false};

TEST(ExitWait, AHangingFinalSyncIsCutOffAfterSixSeconds) {
  g_release_hung_sync = false;
  const auto start = std::chrono::steady_clock::now();
  const bool finished = tessoru::run_with_exit_wait([] {
    // A final sync that would take 20 s.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!g_release_hung_sync && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
  });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  g_release_hung_sync = true;
  EXPECT_FALSE(finished);
  EXPECT_GE(elapsed, 6s);
  EXPECT_LT(elapsed, 6s + 500ms);
}

TEST(ExitWait, AQuickFinalSyncEndsTheWaitAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(tessoru::run_with_exit_wait([] { std::this_thread::sleep_for(120ms); }));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 120ms);
  EXPECT_LT(elapsed, 120ms + 400ms);
  // A sync that throws still releases the wait.
  EXPECT_TRUE(tessoru::run_with_exit_wait([] { throw std::runtime_error("x"); }, 2s));
}

}  // namespace
