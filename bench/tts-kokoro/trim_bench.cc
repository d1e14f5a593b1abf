// Word-mode trimming of a 3 s rendering at 24 kHz: voice from 0.4 s to 2.6 s with silence around.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tts-kokoro/waveform.h"

namespace {

std::vector<std::int16_t> rendering() {
  std::vector<std::int16_t> s(3 * 24000, 0);
  for (std::size_t i = 9600; i < 62400; ++i) {
    s[i] = static_cast<std::int16_t>(std::sin(static_cast<double>(i) * 0.07) * 14000);
  }
  return s;
}

void BM_TrimDeadAir3s(benchmark::State& state) {
  const auto samples = rendering();
  for (auto _ : state) {
    auto out = tessoru_tts_kokoro::trim_dead_air(samples, 24000);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_TrimDeadAir3s)->Repetitions(5)->ReportAggregatesOnly(true);
