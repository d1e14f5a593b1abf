// The audio front end on ten minutes of audio: decoding a stereo 44.1 kHz AAC file, resampling,
// features and segmentation. Each reports how many times faster than real time it runs.

#include "asr-jp/decode.h"
#include "asr-jp/fbank.h"
#include "asr-jp/resample.h"
#include "asr-jp/segment.h"
#include "fixtures/build_dirs.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Inputs are built ahead of each timed loop: a cached file on disk for the decoder, and sample
// vectors from fixed seeds for the other stages. Features and segmentation share one ten-minute
// buffer, made on first use and only read afterwards. After its loop each benchmark calls
// real_time, which turns the iteration count into a speed; the seconds passed there must equal the
// audio handled in one iteration.
constexpr double kSeconds = 600.0;

// Made once with ffmpeg and kept in the build folder.
const fs::path& aac_file() {
  static const fs::path path = [] {
    const fs::path dir = tessoru_test::binary_dir() / "bench-data";
    const fs::path file = dir / "asr-10min-stereo-44k.m4a";
    // The file is reused on its name alone, so a change to the ffmpeg command takes effect only
    // once the old file is deleted.
    if (!fs::exists(file)) {
      fs::create_directories(dir);
      // amerge joins the two mono sources into one stereo stream, and d=600 has to agree with
      // kSeconds. Encoding goes to tmp.m4a and is renamed only on success, so an interrupted run
      // leaves nothing that the exists check would accept; -y overwrites a leftover tmp.m4a.
      const std::string cmd =
          "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
          "'anoisesrc=d=600:c=pink:r=44100:a=0.2' -f lavfi -i 'sine=f=220:r=44100:d=600' "
          "-filter_complex '[0][1]amerge=inputs=2' -c:a aac -b:a 128k '" +
          (dir / "tmp.m4a").string() + "' && mv '" + (dir / "tmp.m4a").string() + "' '" +
          file.string() + "'";
      if (std::system(cmd.c_str()) != 0) std::abort();
    }
    return file;
  }();
  return path;
}

// Ten minutes of speech-like 16 kHz audio: noise bursts of 0.3–4 s between pauses of 0.1–1.5 s
// over a faint background.
const std::vector<float>& speechlike() {
  static const std::vector<float> x = [] {
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::uniform_real_distribution<float> burst(0.3f, 4.0f), pause(0.1f, 1.5f);
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(kSeconds * 16000));
    // The last burst and pause can run up to 5.5 s past the end; the resize below cuts the excess
    // to exactly 9,600,000 samples.
    while (out.size() < kSeconds * 16000) {
      const auto on = static_cast<std::size_t>(burst(rng) * 16000);
      for (std::size_t i = 0; i < on; ++i) out.push_back(0.2f * noise(rng));
      const auto off = static_cast<std::size_t>(pause(rng) * 16000);
      for (std::size_t i = 0; i < off; ++i) out.push_back(0.002f * noise(rng));
    }
    out.resize(static_cast<std::size_t>(kSeconds * 16000));
    return out;
  }();
  return x;
}

void real_time(benchmark::State& state, double seconds) {
  // kIsRate divides by the elapsed time, which UseRealTime makes wall-clock time: 3 iterations of
  // 600 s done in 2 s give 900.
  state.counters["x_real_time"] = benchmark::Counter(
      seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DecodeAac10Min(benchmark::State& state) {
  const fs::path& file = aac_file();
  for (auto _ : state) {
    auto samples = tessoru_asr_jp::decode::decode_to_16k_mono(file);
    if (!samples) state.SkipWithError(samples.error().c_str());
    benchmark::DoNotOptimize(samples);
  }
  real_time(state, kSeconds);
}
BENCHMARK(BM_DecodeAac10Min)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Resample48kTo16k(benchmark::State& state) {
  // One minute at 48 kHz, 2,880,000 samples, hence 60.0 rather than kSeconds below.
  std::vector<float> x(48000 * 60);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  for (float& v : x) v = d(rng);
  for (auto _ : state) benchmark::DoNotOptimize(tessoru_asr_jp::decode::resample(x, 48000));
  real_time(state, 60.0);
}
BENCHMARK(BM_Resample48kTo16k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Fbank10Min(benchmark::State& state) {
  const auto& x = speechlike();
  for (auto _ : state) benchmark::DoNotOptimize(tessoru_asr_jp::fbank::compute(x));
  real_time(state, kSeconds);
}
BENCHMARK(BM_Fbank10Min)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Split10Min(benchmark::State& state) {
  const auto& x = speechlike();
  for (auto _ : state) benchmark::DoNotOptimize(tessoru_asr_jp::segment::split(x));
  real_time(state, kSeconds);
}
BENCHMARK(BM_Split10Min)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
