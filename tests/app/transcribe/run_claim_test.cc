// The running flag as a claim: one holder at a time, and the flag cleared however the holder ends.

#include "app/transcribe/run_claim.h"

#include <gtest/gtest.h>

#include <functional>

TEST(RunClaim, OneHolderAndTheFlagFollowsItsLife) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    auto claim = tessoru::RunClaim::take(flag);
    ASSERT_TRUE(claim);
    EXPECT_TRUE(flag->load());
    EXPECT_FALSE(tessoru::RunClaim::take(flag));
    // Moved into a job that is dropped without running (a thread that could not start).
    std::function<void()> job = [c = std::make_shared<tessoru::RunClaim>(std::move(*claim))] {};
    EXPECT_TRUE(flag->load());
    job = nullptr;
    EXPECT_FALSE(flag->load());
  }
  EXPECT_FALSE(flag->load());

  auto claim = tessoru::RunClaim::take(flag);
  ASSERT_TRUE(claim);
  claim->release();
  EXPECT_FALSE(flag->load());
  auto next = tessoru::RunClaim::take(flag);
  ASSERT_TRUE(next);
  claim->release();  // the first holder's later release leaves the new run alone
  EXPECT_TRUE(flag->load());
  EXPECT_FALSE(tessoru::RunClaim::take(nullptr));
}
