/*
 * Follows an event from emit to the installed sink and fixes the JSON text that the payload
 * builders produce. The fixture's sink records each name and serialised payload for the tests to
 * compare. An installed sink stays until another replaces it, so tests that install one put an
 * empty sink back at the end.
 */
#include "app/router/events.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tessoru {
namespace {

// The sink is handed string views, which own nothing, so it stores copies in seen.
struct Recorder : ::testing::Test {
  std::vector<std::pair<std::string, std::string>> seen;
  void SetUp() override {
    install_event_sink([this](std::string_view name, std::string_view payload) {
      seen.emplace_back(std::string(name), std::string(payload));
    });
  }
  // The installed lambda captures this, so it must be gone before the fixture is destroyed; a
  // later emit would otherwise write into a dead object.
  void TearDown() override { install_event_sink({}); }
};

TEST_F(Recorder, NamesAreCheckedBeforeAnythingIsSent) {
  for (const char* good : {"assets-progress", "a", "x/y:z_9", "A-B"}) {
    EXPECT_TRUE(emit(good, nullptr)) << good;
  }
  for (const char* bad : {"", "asr progress", "sel.ection", "选择", "a\n"}) {
    EXPECT_FALSE(emit(bad, nullptr)) << bad;
  }
  // The four good names arrived and the five bad ones did not. A nullptr payload is sent as the
  // text null.
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], (std::pair<std::string, std::string>{"assets-progress", "null"}));
}

TEST_F(Recorder, PayloadsArePlainValuesOrSortedObjects) {
  emit(kEventSelection, "猫\"が\"");
  emit(kEventCapturePermission, "granted");
  // An unknown total stays in the object as null, so the key is present in both progress forms.
  emit(kEventUpdateProgress, event_payload::update_progress(10, std::nullopt));
  emit(kEventUpdateProgress, event_payload::update_progress(10, 200));
  emit(kEventAssetsProgress, event_payload::assets_progress("unidic", "download", 5, 9));
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].second, R"("猫\"が\"")");
  EXPECT_EQ(seen[1].second, R"("granted")");
  EXPECT_EQ(seen[2].second, R"({"received":10,"total":null})");
  EXPECT_EQ(seen[3].second, R"({"received":10,"total":200})");
  EXPECT_EQ(seen[4].second, R"({"id":"unidic","phase":"download","received":5,"total":9})");
}

TEST(EventPayloads, TranscriptionPayloadsKeepTheirKeysSorted) {
  using namespace event_payload;
  // The cue is given no speaker, and the expected text writes that as null.
  const std::vector<TranscribedCue> cues{{100, 900, "はい", {100, 500}}};
  EXPECT_EQ(
      asr_done(cues, true).dump(),
      R"({"cues":[{"char_ms":[100,500],"end_ms":900,"speaker":null,"start_ms":100,"text":"はい"}],)"
      R"("done":1,"message":"","phase":"done","quick":true,"total":1})");
  EXPECT_EQ(
      asr_partial(cues).dump(),
      R"({"cues":[{"char_ms":[100,500],"end_ms":900,"speaker":null,"start_ms":100,"text":"はい"}],)"
      R"("phase":"partial","quick":true})");
  EXPECT_EQ(asr_model_start().dump(),
            R"({"done":0,"message":"准备听写模型…","phase":"model","total":0})");
  EXPECT_EQ(asr_run_step("复查补漏", 3, 10).dump(),
            R"({"done":3,"message":"复查补漏中 3/10","phase":"run","total":10})");
  EXPECT_EQ(refine_done(2).dump(), R"({"added":2,"phase":"done"})");
  EXPECT_EQ(refine_error("坏了").dump(), R"({"message":"坏了","phase":"error"})");
}

TEST(EventPayloads, ModelDownloadPercentAndRunNotices) {
  using namespace event_payload;
  struct Case {
    std::uint64_t received, size, percent;
  };
  // The percentage is rounded down: 1 of 3 gives 33 and 999 of 1000 gives 99. A size of 0 gives 0,
  // which avoids a division by zero.
  for (const Case c :
       {Case{0, 0, 0}, Case{5, 0, 0}, Case{1, 3, 33}, Case{999, 1000, 99}, Case{1000, 1000, 100}}) {
    const auto p = asr_model_download(c.received, c.size);
    EXPECT_EQ(p["done"], c.percent);
    EXPECT_EQ(p["total"], 100);
    EXPECT_EQ(p["message"], "下载听写模型 " + std::to_string(c.percent) + "%");
  }
  // Lengths are sample counts at 16000 per second. Length is decided first: nine minutes gives the
  // long-video notice even with the flag set. Five minutes gives the noise-reduction notice with
  // the flag and none without it.
  const std::uint64_t nine_minutes = 9 * 60 * 16000, five_minutes = 5 * 60 * 16000;
  EXPECT_EQ(asr_run_start(nine_minutes, true).value()["message"], "长视频 · 快速听写中…");
  EXPECT_EQ(asr_run_start(five_minutes, true).value()["message"], "降噪中…");
  EXPECT_FALSE(asr_run_start(five_minutes, false).has_value());
  // 7680000 / 16000 = 480 seconds, so exactly eight minutes counts as long and one sample less
  // does not.
  EXPECT_EQ(asr_run_start(7'680'000, false).value()["message"], "长视频 · 快速听写中…");
  EXPECT_FALSE(asr_run_start(7'679'999, false).has_value());
}

// emit answers false in both cases, so a caller sees a lost event as a result and never as an
// exception from the sink.
TEST(Events, DroppedWithoutASinkAndSafeWhenTheSinkThrows) {
  install_event_sink({});
  EXPECT_FALSE(emit(kEventAssetsReady, nullptr));
  install_event_sink([](std::string_view, std::string_view) { throw std::runtime_error("gone"); });
  EXPECT_FALSE(emit(kEventAssetsReady, nullptr));
  install_event_sink({});
}

}  // namespace
}  // namespace tessoru
