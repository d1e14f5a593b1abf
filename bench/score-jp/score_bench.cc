// The scorer's work once the model has answered (posteriors given, inference aside): rescoring
// four 20-character candidates over 500 frames of a 3,000-entry vocabulary, and the pitch contour
// of a 5-second recording over a 10-kana target.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "score-jp/contour.h"
#include "score-jp/posteriors.h"
#include "score-jp/rescore.h"

namespace {

using tessoru_score_jp::Posteriors;

constexpr std::size_t kWidth = 3000;

// Random logits through the log-softmax, with the frames of `spoken` (blank between characters)
// raised so the rows read like a recording of it.
Posteriors rows_for(const std::vector<std::uint64_t>& spoken, std::size_t frames) {
  std::mt19937 gen(7);
  std::normal_distribution<float> logit(0.0f, 1.0f);
  Posteriors rows(frames, kWidth);
  std::vector<float> raw(kWidth);
  const std::size_t per = frames / spoken.size();
  for (std::size_t t = 0; t < frames; ++t) {
    for (auto& x : raw) x = logit(gen);
    const std::size_t k = std::min(t / per, spoken.size() - 1);
    raw[t % per < per / 2 ? spoken[k] : 0] += 8.0f;
    tessoru_score_jp::log_softmax_into(raw, rows.row(t));
  }
  return rows;
}

void BM_Rescore4x20Over500Frames(benchmark::State& state) {
  std::mt19937 gen(11);
  std::uniform_int_distribution<std::uint64_t> id(1, kWidth - 1);
  std::vector<std::vector<std::uint64_t>> candidates(4, std::vector<std::uint64_t>(20));
  for (auto& c : candidates) {
    for (auto& x : c) x = id(gen);
  }
  // The distractors differ from the first candidate in two characters, as drill candidates do.
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    candidates[i] = candidates[0];
    candidates[i][3 * i] = id(gen);
    candidates[i][3 * i + 1] = id(gen);
  }
  const Posteriors rows = rows_for(candidates[0], 500);
  for (auto _ : state) {
    auto out = tessoru_score_jp::rescore_rows(rows, candidates, 0, 0.8f);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Rescore4x20Over500Frames)->Unit(benchmark::kMillisecond);

void BM_Contour5sTenKana(benchmark::State& state) {
  constexpr std::size_t kRate = 16000;
  constexpr std::size_t kSamples = 5 * kRate;
  // A voice-like signal: a gliding fundamental with two harmonics and pauses between moras.
  std::vector<float> samples(kSamples);
  double phase = 0;
  for (std::size_t i = 0; i < kSamples; ++i) {
    const double t = static_cast<double>(i) / kRate;
    phase += 2 * std::numbers::pi * (180 + 40 * std::sin(t)) / kRate;
    const bool pause = std::fmod(t, 0.5) > 0.42;
    samples[i] = pause ? 0.0f
                       : static_cast<float>(0.4 * std::sin(phase) + 0.2 * std::sin(2 * phase) +
                                            0.1 * std::sin(3 * phase));
  }
  const std::vector<std::string> labels{"は", "じ", "め", "ま", "し", "て", "よ", "ろ", "し", "く"};
  std::vector<std::uint64_t> ids;
  for (std::size_t i = 0; i < labels.size(); ++i) ids.push_back(10 + i);
  const Posteriors rows = rows_for(ids, kSamples / 320);
  for (auto _ : state) {
    auto out = tessoru_score_jp::contour_from_rows(samples, kRate, rows, labels, ids, 0);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Contour5sTenKana)->Unit(benchmark::kMillisecond);

}  // namespace
