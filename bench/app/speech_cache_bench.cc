// A speech-cache hit as `speak` serves it: the 3 s rendering read through synth_cached and its
// samples put into Base64.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/speech/tts_cache.h"
#include "base/digest.h"

namespace {

namespace fs = std::filesystem;

// A cache folder holding the 3 s rendering of "猫" (word mode, speed 1).
fs::path cache_with_rendering() {
  const fs::path dir =
      fs::temp_directory_path() / ("tessoru-bench-tts-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<std::int16_t> samples(3 * 24000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(std::sin(static_cast<double>(i) * 0.07) * 14000);
  }
  const std::string key = tessoru::tts_cache_key("猫", "ja", "v1", true, 1.0f);
  std::ofstream(dir / (key + ".pcm"), std::ios::binary)
      << std::string("\xc0\x5d\x00\x00", 4) + tessoru::pcm_le_bytes(samples);
  return dir;
}

void BM_SpeakCacheHit3s(benchmark::State& state) {
  const fs::path dir = cache_with_rendering();
  const auto engine = std::make_shared<tessoru_base::OnceSlot<tessoru_tts_kokoro::KokoroTts>>();
  for (auto _ : state) {
    const auto speech = tessoru::synth_cached(engine, dir, "猫", false, "ja", true, 1.0f);
    if (!speech) {
      state.SkipWithError(speech.error().c_str());
      break;
    }
    auto audio = tessoru_base::base64_encode(tessoru::pcm_le_bytes(speech->samples));
    benchmark::DoNotOptimize(audio.data());
  }
  fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_SpeakCacheHit3s)->Repetitions(5)->ReportAggregatesOnly(true);
