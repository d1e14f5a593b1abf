// The double-tap step, which runs on the listener's thread for every key of the session: typing
// interleaved with Control taps, one event a step.

#include <benchmark/benchmark.h>

#include <array>

#include "platform/capture_core.h"
#include "platform/double_tap.h"
#include "platform/fake_capture_platform.h"

namespace {

namespace cap = tessoru_platform::capture;

void BM_DoubleTapStep(benchmark::State& bench) {
  using E = cap::KeyEvent;
  const std::array<E, 6> events{
      E::key_down(),
      E::control(cap::kLeftControl, true),
      E::control(cap::kLeftControl, false),
      E::other_modifier(),
      E::control(cap::kLeftControl, true),
      E::control(cap::kLeftControl, false),
  };
  cap::State state;
  cap::TimePoint now = cap::TimePoint{} + std::chrono::hours(1);
  std::size_t i = 0;
  for (auto _ : bench) {
    now += std::chrono::milliseconds(40);
    benchmark::DoNotOptimize(cap::step(state, events[i], now, false));
    i = (i + 1) % events.size();
  }
}
BENCHMARK(BM_DoubleTapStep);

// The whole listener callback: the record's lock, the clock, the busy flag and the step.
void BM_OnEvent(benchmark::State& bench) {
  using E = cap::KeyEvent;
  const std::array<E, 4> events{
      E::key_down(),
      E::control(cap::kLeftControl, true),
      E::control(cap::kLeftControl, false),
      E::other_modifier(),
  };
  cap::FakeCapturePlatform platform;
  cap::Capture capture;
  std::size_t i = 0;
  for (auto _ : bench) {
    cap::on_event(platform, capture, events[i]);
    i = (i + 1) % events.size();
  }
}
BENCHMARK(BM_OnEvent);

}  // namespace
