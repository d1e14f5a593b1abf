// Subtitle parsing, sentence splitting and Shift_JIS decoding at the sizes the learner meets: a
// two-hour film's subtitle and a long document (the 20,000 benchmark sentences as one text).
//
//   media_text_bench [--sentences=FILE]   (default /work/shared/data/ja-sentences.txt)

#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/sentence.h"
#include "core/subtitle.h"
#include "media/decode_text.h"

namespace {

// Times subtitle parsing, sentence splitting and text decoding, each on input prepared in memory
// before its loop starts, so file reading and conversion stay out of the figures. The subtitle is
// generated, while the other two benchmarks read the file named here and skip with an error if
// they get no text. main must therefore set the path before it runs the benchmarks.
std::string g_sentences_path = "/work/shared/data/ja-sentences.txt";

// Division and remainder group from the left, so each field is cut to its unit and then wrapped:
// 7,195,200 ms gives 01:59:55,200.
std::string stamp(unsigned ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u,%03u", ms / 3'600'000, ms / 60'000 % 60,
                ms / 1000 % 60, ms % 1000);
  return buf;
}

// 1,500 cues over two hours, two lines each, some with a speaker and markup.
std::string two_hour_srt() {
  std::string out;
  for (unsigned i = 0; i < 1500; ++i) {
    // A cue starts every 4.8 seconds, and 1,500 of them make 7,200 seconds. Each lasts 3.2
    // seconds, so cues never overlap: the second runs from 00:00:04,800 to 00:00:08,000.
    const unsigned start = i * 4'800;
    out += std::to_string(i + 1) + "\r\n" + stamp(start) + " --> " + stamp(start + 3'200) + "\r\n";
    out += (i % 5 == 0 ? "（太郎）" : "") + std::string("<i>今日は") + std::to_string(i) +
           "番目の台詞です</i>\r\nそれでは、また明日会いましょう。\r\n\r\n";
  }
  return out;
}

std::string sentences_text() {
  std::ifstream in(g_sentences_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string to_shift_jis(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  // Shift_JIS needs at most two bytes for a character that takes three in UTF-8, so this leaves
  // ample room. The string is then cut to the length ICU reports, or to nothing on failure, which
  // the caller treats as missing input.
  std::string out(utf8.size() * 2 + 16, '\0');
  const int32_t n =
      ucnv_convert("windows-31j", "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                   utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(n) : 0);
  return out;
}

void BM_ParseTwoHourSrt(benchmark::State& state) {
  const std::string srt = two_hour_srt();
  std::size_t cues = 0;
  for (auto _ : state) {
    auto parsed = tessoru_core::subtitle::parse(srt);
    cues = parsed.size();
    benchmark::DoNotOptimize(parsed);
  }
  // Parsing the same text gives the same number of cues each time, so the last iteration's count
  // is enough.
  state.counters["cues"] = static_cast<double>(cues);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * srt.size()));
}
BENCHMARK(BM_ParseTwoHourSrt)->Unit(benchmark::kMillisecond);

void BM_SplitSentences(benchmark::State& state) {
  const std::string text = sentences_text();
  if (text.empty()) {
    state.SkipWithError("no sentences file");
    return;
  }
  std::size_t count = 0;
  for (auto _ : state) {
    auto sentences = tessoru_core::sentence::split(text);
    count = sentences.size();
    benchmark::DoNotOptimize(sentences);
  }
  state.counters["sentences"] = static_cast<double>(count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SplitSentences)->Unit(benchmark::kMillisecond);

void BM_DecodeShiftJis(benchmark::State& state) {
  const std::string bytes = to_shift_jis(sentences_text());
  if (bytes.empty()) {
    state.SkipWithError("no sentences file");
    return;
  }
  // One untimed call keeps that first cost out of the loop below.
  benchmark::DoNotOptimize(tessoru::media::decode_text(bytes));  // builds the pair table once
  for (auto _ : state) {
    auto text = tessoru::media::decode_text(bytes);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeShiftJis)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The flag stays in argv: Initialize leaves arguments it does not recognise, and nothing here
    // rejects them. The prefix is 12 characters long, and the rest is the path.
    if (arg.starts_with("--sentences=")) g_sentences_path = std::string(arg.substr(12));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
