/*
 * Checks reading and writing of preferences on an application state, and what a write does to
 * practice in progress. One key is closed to both directions, while a new value for the drill
 * source drops the running session, its reviews and the stored snapshot. The tests put values and
 * sessions in place directly, then go through get_pref and set_pref and look at what is left.
 */
#include "app/settings/prefs.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/practice/practice_record.h"
#include "app/state/app_state.h"
#include "app/store_state_fixture.h"
#include "store/sqlite_store.h"

namespace {

class Prefs : public tessoru_test::StoreStateTest {
 protected:
  Prefs() : StoreStateTest("prefs") {}
  void SetUp() override {
    StoreStateTest::SetUp();
    state_.data_root = dir_;
  }

  // Fills the session and two reviews by hand, so a later count of 0 or 2 tells whether they were
  // dropped.
  void start_practice() {
    state_.session.with(
        [](auto& s) { s = std::make_shared<tessoru_core::session::DrillSession>(); });
    state_.session_reviews.with([](auto& r) { r = {{1, "食べる"}, {2, "飲む"}}; });
  }
};

TEST_F(Prefs, TheHiddenKeyIsNeitherReadNorWritten) {
  ASSERT_TRUE(state_.store->set_pref("deepseek_key", "sk-secret"));
  EXPECT_EQ(tessoru::get_pref(state_, "deepseek_key"), std::nullopt);
  EXPECT_FALSE(tessoru::set_pref(state_, "deepseek_key", "other"));
  // Read from the store itself, since get_pref would answer nullopt whether or not the write had
  // gone through.
  EXPECT_EQ(state_.store->get_pref("deepseek_key"), "sk-secret");

  EXPECT_EQ(tessoru::get_pref(state_, "close_action"), std::nullopt);
  EXPECT_TRUE(tessoru::set_pref(state_, "close_action", "exit"));
  EXPECT_EQ(tessoru::get_pref(state_, "close_action"), "exit");
}

TEST_F(Prefs, ChangingTheDrillSourceAbandonsTheSession) {
  start_practice();
  // Set for the first time: counts as a change.
  EXPECT_TRUE(tessoru::set_pref(state_, "drill_source", "grammar"));
  EXPECT_FALSE(has_session());
  EXPECT_EQ(reviews(), 0u);

  // The same bytes again keep the session.
  start_practice();
  EXPECT_TRUE(tessoru::set_pref(state_, "drill_source", "grammar"));
  EXPECT_TRUE(has_session());
  EXPECT_EQ(reviews(), 2u);

  // Another key never touches it.
  EXPECT_TRUE(tessoru::set_pref(state_, "jlpt_level", "N4"));
  EXPECT_TRUE(has_session());

  EXPECT_TRUE(tessoru::set_pref(state_, "drill_source", "vocab"));
  EXPECT_FALSE(has_session());
  EXPECT_EQ(reviews(), 0u);
}

TEST_F(Prefs, ChangingTheDrillSourceRemovesTheStoredSnapshot) {
  tessoru_core::session::DrillSession session({tessoru_core::drill::MechanicalDrill{}},
                                              std::nullopt);
  ASSERT_TRUE(tessoru::save_active_session(state_.store.get(), session, {{1, "食べる"}}, true));
  // Proves the snapshot was there, so its absence below is the work of set_pref.
  ASSERT_TRUE(tessoru::load_practice_sessions(state_.store.get()).active);
  EXPECT_TRUE(tessoru::set_pref(state_, "drill_source", "vocab"));
  EXPECT_FALSE(tessoru::load_practice_sessions(state_.store.get()).active);
}

TEST_F(Prefs, WithoutStoreNothingIsReadOrWritten) {
  state_.store.reset();
  start_practice();
  EXPECT_EQ(tessoru::get_pref(state_, "drill_source"), std::nullopt);
  // The write fails, so the session must survive: it is dropped only for a change that was stored.
  EXPECT_FALSE(tessoru::set_pref(state_, "drill_source", "vocab"));
  EXPECT_TRUE(has_session());
}

}  // namespace
