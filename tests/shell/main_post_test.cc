// Tasks posted for the main thread: they run there, in the order they were posted, never in place.

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "shell/application.h"

namespace {

using tessoru_shell::Application;

// Turns the default main context until `done` holds; the bound only ends a hang.
template <class F>
bool iterate_until(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const guint tick = g_timeout_add(
      5, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

class MainPostTest : public ::testing::Test {
 protected:
  using Entry = std::pair<int, int>;  // (poster, its sequence number)

  std::function<void()> record(int poster, int n) {
    return [this, poster, n] {
      std::lock_guard lock(mutex_);
      if (std::this_thread::get_id() != main_) ++off_main_;
      ran_.emplace_back(poster, n);
    };
  }
  std::size_t ran() {
    std::lock_guard lock(mutex_);
    return ran_.size();
  }

  const std::thread::id main_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::vector<Entry> ran_;
  int off_main_ = 0;
};

TEST_F(MainPostTest, TasksFromManyThreadsRunOnTheMainThreadInEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 300;
  constexpr int kFirst = -1;
  Application::post(record(kFirst, 0));
  EXPECT_EQ(ran(), 0u) << "a task posted on the main thread ran in place";

  // The threads post while the main thread is not turning the context, so that each of them
  // could take it over; the main thread posts at the same time.
  std::latch go(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      go.arrive_and_wait();
      for (int n = 0; n < kEach; ++n) Application::post(record(t, n));
    });
  }
  go.arrive_and_wait();
  for (int n = 0; n < kEach; ++n) Application::post(record(kThreads, n));
  for (auto& t : threads) t.join();
  Application::post(record(kFirst, 1));

  const std::size_t total = (kThreads + 1) * kEach + 2;
  ASSERT_TRUE(iterate_until([&] { return ran() == total; })) << ran() << " of " << total;
  EXPECT_EQ(off_main_, 0);
  EXPECT_EQ(ran_.front(), Entry(kFirst, 0));
  EXPECT_EQ(ran_.back(), Entry(kFirst, 1));
  std::vector<int> next(kThreads + 1, 0);
  for (const auto& [poster, n] : ran_) {
    if (poster == kFirst) continue;
    EXPECT_EQ(n, next[poster]++) << "poster " << poster;
  }
}

TEST_F(MainPostTest, ATaskPostedByATaskRunsAfterThoseAlreadyQueued) {
  Application::post([this] {
    record(0, 0)();
    Application::post(record(0, 2));
  });
  Application::post(record(0, 1));
  ASSERT_TRUE(iterate_until([&] { return ran() == 3; }));
  EXPECT_EQ(ran_, (std::vector<Entry>{{0, 0}, {0, 1}, {0, 2}}));
}

}  // namespace
