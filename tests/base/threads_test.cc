/*
 * Covers the thread helpers: cutting names to the length the system accepts, starting a named
 * thread with a chosen stack size, containing exceptions, and the ownership rules of the returned
 * handle. spawn_thread yields either a handle or an error, so each test checks has_value before
 * using it. Locals captured by reference are shared with the new thread, which is why the tests
 * join, or wait for a flag, before reading them or leaving scope.
 */
#include "base/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace tessoru_base {
namespace {

// Linux allows 16 bytes for a thread name including the final NUL, which leaves 15. The cut may
// fall short of that so as not to split a UTF-8 sequence.
TEST(ThreadName, TruncatesToFifteenBytesOnACodePointBoundary) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"tessoru-asr", "tessoru-asr"},
      {"tessoru-asr-refine", "tessoru-asr-ref"},  // 18 bytes -> 15
      {"123456789012345", "123456789012345"},     // exactly 15
      {"tessoru-同期中", "tessoru-同期"},         // 8 + 3 + 3 = 14; the next one would split
      {"abcdefghijklm日本", "abcdefghijklm"},     // 13 + 3 > 15: the whole 日 goes
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_thread_name(c.in), c.out) << c.in;
}

TEST(SpawnThread, RunsNamedWithTheAskedStackAndJoins) {
  std::string seen_name;
  std::size_t seen_stack = 0;
  auto t = spawn_thread(
      "tessoru-asr-refine",
      [&] {
        seen_name = current_thread_name();
        pthread_attr_t attr;
        // Asks the running thread for its actual attributes, so the check covers the stack it
        // really got and not just the requested one.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &seen_stack);
        pthread_attr_destroy(&attr);
      },
      8u << 20);
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_TRUE(t->joinable());
  // The join also orders memory: seen_name and seen_stack are plain variables, and reading them
  // before it would be a data race.
  t->join();
  EXPECT_FALSE(t->joinable());
  EXPECT_EQ(seen_name, "tessoru-asr-ref");
  // At least, not exactly, since the system may round a stack size up.
  EXPECT_GE(seen_stack, 8u << 20);
}

TEST(SpawnThread, AnExceptionEndsOnlyTheThread) {
  testing::internal::CaptureStderr();
  std::atomic<bool> after{false};
  {
    // The inner scope ends this thread before the captured stderr is read, so its message is
    // already there.
    auto t = spawn_thread("thrower", [] { throw std::runtime_error("boom"); });
    ASSERT_TRUE(t.has_value());
    // The handle joins on destruction.
  }
  auto t2 = spawn_thread("after", [&] { after = true; });
  ASSERT_TRUE(t2.has_value());
  t2->join();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(after);
  EXPECT_NE(err.find("boom"), std::string::npos) << err;
}

TEST(SpawnThread, MovedHandleKeepsOwnershipAndDetachWorks) {
  std::atomic<int> done{0};
  auto t = spawn_thread("mover", [&] { ++done; });
  ASSERT_TRUE(t.has_value());
  Thread moved = std::move(*t);
  // The move leaves the source handle empty, so only `moved` may be joined.
  EXPECT_FALSE(t->joinable());
  EXPECT_TRUE(moved.joinable());
  moved.join();
  EXPECT_EQ(done, 1);

  std::atomic<bool> ran{false};
  auto d = spawn_thread("detached", [&] { ran = true; });
  ASSERT_TRUE(d.has_value());
  d->detach();
  EXPECT_FALSE(d->joinable());
  // A detached thread cannot be joined, so this polls for up to about a minute. `ran` lives on
  // this stack and must outlast the thread's write to it.
  for (int i = 0; i < 60000 && !ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace tessoru_base
