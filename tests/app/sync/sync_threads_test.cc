#include "app/sync/sync_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::atomic<bool> g_release_hung_sync{false};
std::atomic<bool> g_hung_sync_returned{false};

// Upper bounds here are what the fault would take at least (the sync's own end, the limit), never a
// guess at how fast a busy machine runs.
TEST(ExitWait, AHangingFinalSyncIsCutOffAfterSixSeconds) {
  g_release_hung_sync = false;
  g_hung_sync_returned = false;
  const auto start = std::chrono::steady_clock::now();
  const bool finished = tessoru::run_with_exit_wait([] {
    // A final sync that hangs until the test releases it (60 s at most, should the wait fail).
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!g_release_hung_sync && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    g_hung_sync_returned = true;
  });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(g_hung_sync_returned) << "the wait lasted until the sync ended";
  g_release_hung_sync = true;
  EXPECT_FALSE(finished);
  EXPECT_GE(elapsed, 6s);
}

TEST(ExitWait, AQuickFinalSyncEndsTheWaitAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(tessoru::run_with_exit_wait([] { std::this_thread::sleep_for(120ms); }));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 120ms);
  EXPECT_LT(elapsed, tessoru::kExitWait) << "the wait ran out its limit";
  // A sync that throws still releases the wait.
  EXPECT_TRUE(tessoru::run_with_exit_wait([] { throw std::runtime_error("x"); }, 2s));
}

}  // namespace
