#include "base/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace tessoru_base {
namespace {

TEST(TaskRuntime, RunsSpawnedWorkOnBothPoolsAndSurvivesThrowingTasks) {
  testing::internal::CaptureStderr();
  std::atomic<int> done{0};
  {
    TaskRuntime rt(TaskRuntime::Options{.workers = 2});
    EXPECT_EQ(rt.worker_count(), 2u);
    rt.spawn([] { throw std::runtime_error("worker boom"); });
    rt.spawn_blocking([] { throw 42; });
    for (int i = 0; i < 100; ++i) {
      rt.spawn([&] { ++done; });
      rt.spawn_blocking([&] { ++done; });
    }
  }  // destruction drains what was queued
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(done, 200);
  EXPECT_NE(err.find("worker boom"), std::string::npos);
}

TEST(TaskRuntime, RunBlockingCarriesResultsAndExceptions) {
  TaskRuntime rt(TaskRuntime::Options{.workers = 1});
  auto value = rt.run_blocking([] { return std::string("done"); });
  auto failure = rt.run_blocking([]() -> int { throw std::runtime_error("nope"); });
  auto nothing = rt.run_blocking([] {});
  EXPECT_EQ(value.get(), "done");
  EXPECT_THROW(failure.get(), std::runtime_error);
  nothing.get();
}

TEST(TaskRuntime, BlockingPoolGrowsForWaitingTasksUpToItsCapAndRetiresIdleThreads) {
  TaskRuntime rt(TaskRuntime::Options{.workers = 1, .blocking_cap = 4, .blocking_idle = 50ms});
  // Four tasks that wait for each other only finish when four threads run them at once.
  std::latch all_in(4);
  std::atomic<int> finished{0};
  for (int i = 0; i < 4; ++i)
    rt.spawn_blocking([&] {
      all_in.arrive_and_wait();
      ++finished;
    });
  // A fifth is over the cap: it queues and runs once a thread is free.
  auto fifth = rt.run_blocking([&] { return finished.load(); });
  ASSERT_EQ(fifth.wait_for(60s), std::future_status::ready);
  EXPECT_GE(fifth.get(), 1);
  EXPECT_LE(rt.blocking_threads(), 4u);
  // Retiring takes 50 ms of idleness each; a busy machine may take far longer to get there.
  for (int i = 0; i < 6000 && rt.blocking_threads() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(rt.blocking_threads(), 0u);
  // And it grows again after retiring.
  EXPECT_EQ(rt.run_blocking([] { return 7; }).get(), 7);
}

TEST(TaskRuntime, GlobalIsOneInstanceAndWorks) {
  EXPECT_EQ(&TaskRuntime::global(), &TaskRuntime::global());
  std::promise<int> p;
  auto f = p.get_future();
  TaskRuntime::global().spawn([&] { p.set_value(5); });
  EXPECT_EQ(f.get(), 5);
}

}  // namespace
}  // namespace tessoru_base
