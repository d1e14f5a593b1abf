#pragma once
// The fixture the command tests start from: the test's own empty folder and an application state
// holding a store opened in it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "app/state/app_state.h"
#include "store/sqlite_store.h"

namespace tessoru_test {

class StoreStateTest : public ::testing::Test {
 protected:
  // `tag` names the folder: <temp>/tessoru-<tag>-<pid>-<test name>.
  explicit StoreStateTest(std::string tag) : tag_(std::move(tag)) {}

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tessoru-" + tag_ + "-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto store = tessoru_store::SqliteStore::open(dir_ / "t.db");
    ASSERT_TRUE(store);
    state_.store = std::shared_ptr<tessoru_store::SqliteStore>(std::move(*store));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Whether a practice session is open, and how many of its reviews are pending.
  bool has_session() {
    return state_.session.with_or(false, [](auto& s) { return s != nullptr; });
  }
  std::size_t reviews() {
    return state_.session_reviews.with_or(std::size_t{0}, [](auto& r) { return r.size(); });
  }

  std::filesystem::path dir_;
  tessoru::AppState state_;

 private:
  std::string tag_;
};

}  // namespace tessoru_test
