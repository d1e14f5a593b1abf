// The recogniser, the denoiser and the transcription strategies. The models are the stand-ins
// of tests/fixtures (tiny networks): what is measured is our own code and the runtime's cost per
// call. The strategies run with a scripted recogniser and a copying denoiser, so that they
// measure only themselves.

#include "asr-jp/denoise.h"
#include "asr-jp/transcribe.h"
#include "asr-jp/transducer.h"
#include "fixtures/build_dirs.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

namespace {

namespace asr = tessoru_asr_jp;
namespace fs = std::filesystem;

fs::path models(const char* folder) {
  return tessoru_test::binary_dir() / "fixtures" / "asr-models" / folder;
}

// Noise bursts of 0.3–4 s between pauses of 0.1–1.5 s.
std::vector<float> speechlike(double seconds, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-0.4f, 0.4f);
  std::uniform_real_distribution<float> burst(0.3f, 4.0f), pause(0.1f, 1.5f);
  const auto n = static_cast<std::size_t>(seconds * 16000);
  std::vector<float> out;
  out.reserve(n + 4 * 16000);
  while (out.size() < n) {
    for (auto i = static_cast<std::size_t>(burst(rng) * 16000); i > 0; --i)
      out.push_back(noise(rng));
    out.insert(out.end(), static_cast<std::size_t>(pause(rng) * 16000), 0.0f);
  }
  out.resize(n);
  return out;
}

void real_time(benchmark::State& state, double seconds) {
  state.counters["x_real_time"] = benchmark::Counter(
      seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TransducerRegion12s(benchmark::State& state) {
  auto t = asr::rnnt::Transducer::load(models("asr-history"), true);
  if (!t) return state.SkipWithError(t.error().c_str());
  const auto region = speechlike(12.4, 3);
  for (auto _ : state) {
    auto d = t->decode(region);
    if (!d) return state.SkipWithError(d.error().c_str());
    benchmark::DoNotOptimize(d);
  }
  real_time(state, 12.4);
}
BENCHMARK(BM_TransducerRegion12s)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Enhance60s(benchmark::State& state) {
  auto g = asr::denoise::Gtcrn::load(models("gtcrn-pass"));
  if (!g) return state.SkipWithError(g.error().c_str());
  const auto x = speechlike(60, 5);
  for (auto _ : state) {
    auto y = g->try_enhance(x);
    if (!y) return state.SkipWithError(y.error().c_str());
    benchmark::DoNotOptimize(y);
  }
  real_time(state, 60);
}
BENCHMARK(BM_Enhance60s)->Unit(benchmark::kMillisecond)->UseRealTime();

// One token every 120 ms of a stretch that holds sound, as a talkative recogniser would.
class ScriptedRecogniser final : public asr::rnnt::Recogniser {
 public:
  std::expected<asr::rnnt::Decoded, std::string> decode(std::span<const float> samples) override {
    asr::rnnt::Decoded d;
    d.frames = samples.size() / 640;
    for (std::size_t at = 0; at + 1920 <= samples.size(); at += 1920) {
      if (std::abs(samples[at]) < 1e-3f) continue;
      d.tokens.emplace_back(at % 3 == 0 ? "今日" : "は");
      d.text += d.tokens.back();
      d.timestamps.push_back(static_cast<float>(at) / 16000.0f);
    }
    return d;
  }
};

class CopyingDenoiser final : public asr::denoise::Enhancer {
 public:
  std::vector<float> enhance(std::span<const float> samples) override {
    return {samples.begin(), samples.end()};
  }
};

void BM_TranscribeDenoised10Min(benchmark::State& state) {
  const auto x = speechlike(600, 7);
  ScriptedRecogniser rec;
  CopyingDenoiser denoiser;
  for (auto _ : state) benchmark::DoNotOptimize(asr::transcribe_denoised(rec, &denoiser, x, {}));
  real_time(state, 600);
}
BENCHMARK(BM_TranscribeDenoised10Min)->Unit(benchmark::kMillisecond)->UseRealTime();

// The normal mode where the asset has no denoiser: regions and rescue, no onset re-check.
void BM_TranscribeWithoutDenoiser10Min(benchmark::State& state) {
  const auto x = speechlike(600, 7);
  ScriptedRecogniser rec;
  for (auto _ : state) benchmark::DoNotOptimize(asr::transcribe_denoised(rec, nullptr, x, {}));
  real_time(state, 600);
}
BENCHMARK(BM_TranscribeWithoutDenoiser10Min)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TranscribeQuick10Min(benchmark::State& state) {
  const auto x = speechlike(600, 7);
  ScriptedRecogniser rec;
  for (auto _ : state) benchmark::DoNotOptimize(asr::transcribe_quick(rec, x, {}, {}));
  real_time(state, 600);
}
BENCHMARK(BM_TranscribeQuick10Min)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
