// The strict reader and the ordered writer beside nlohmann's own parse and dump, on one document of
// about 10 MB made of word records (Japanese text from the benchmark sentences when present), and
// on one object with a member per word beside nlohmann's parse into its sorted map.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "fixtures/build_dirs.h"

namespace json = tessoru_base::json;

namespace {

// One array of word records is held in three forms, as structs, as JSON text and as a parsed tree,
// so readers share one text and writers start from the same content. The corpus is built on first
// use, outside the timed loops, and is read-only afterwards. Writers too are charged by the size
// of that text, which keeps their throughput comparable with each other. A second input, one
// object with many members, is cached per size and timed without a byte rate.
struct Word {
  std::int64_t id;
  std::string lemma;
  std::string reading;
  std::string gloss;
  std::optional<std::int64_t> source_id;
  float ease;
  std::uint32_t interval_days;
  std::uint32_t reps;
  std::int64_t due_day;
  std::vector<std::string> tags;
  bool learning;

  // Members come out in the order of these calls. The ease value goes through key and f32_fraction
  // instead of field, to choose how the float is written.
  void write_json(json::Writer& w) const {
    w.begin_object();
    w.field("id", id);
    w.field("lemma", lemma);
    w.field("reading", reading);
    w.field("gloss", gloss);
    w.field("sourceId", source_id);
    w.key("ease").f32_fraction(ease);
    w.field("intervalDays", interval_days);
    w.field("reps", reps);
    w.field("dueDay", due_day);
    w.field("tags", tags);
    w.field("learning", learning);
    w.end_object();
  }
};

// The three forms depend on each other in order: text is written from words, and dom is parsed
// from text.
struct Corpus {
  std::vector<Word> words;
  std::string text;
  json::Dom dom;
};

// A missing file makes the first getline fail, which leaves the list empty and brings in the
// built-in sentences. The result is therefore never empty, as corpus needs for its modulo. The
// third built-in sentence holds quotes, a tab and a newline, so that escaping is exercised.
std::vector<std::string> sentences() {
  std::vector<std::string> out;
  std::ifstream in(tessoru_test::source_dir() / "../shared/data/ja-sentences.txt");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  if (out.empty()) out = {"今日は天気がいいですね。", "日本語を勉強しています。", "猫が\"好き\"\tです\n"};
  return out;
}

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    const auto lines = sentences();
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<float> ease(1.3f, 3.5f);
    while (true) {
      const auto i = static_cast<std::int64_t>(c.words.size());
      const std::string& s = lines[static_cast<std::size_t>(i) % lines.size()];
      // The values follow the member order of Word. Braces evaluate them left to right, so the
      // draws from rng keep a fixed order and the seed gives the same records on each run with one
      // standard library. Every third record has no source id: i = 0 gives none, 1 gives 7, 2
      // gives 14, 3 none again.
      Word w{i + 1,
             s.substr(0, std::min<std::size_t>(s.size(), 12)),
             s.substr(0, std::min<std::size_t>(s.size(), 18)),
             s,
             i % 3 == 0 ? std::nullopt : std::optional<std::int64_t>(i * 7),
             ease(rng),
             static_cast<std::uint32_t>(rng() % 400),
             static_cast<std::uint32_t>(rng() % 20),
             20000 + static_cast<std::int64_t>(rng() % 1000),
             {"n" + std::to_string(rng() % 5 + 1), "動詞"},
             (rng() & 1) != 0};
      c.words.push_back(std::move(w));
      // Measuring the size means writing out the whole array, so it is done only once per 1024
      // records. The count ends as a multiple of 1024, and the text passes 10,000,000 bytes by
      // less than one such batch.
      if (c.words.size() % 1024 == 0 && json::to_json(c.words).size() >= 10'000'000) break;
    }
    c.text = json::to_json(c.words);
    c.dom = json::Dom::parse(c.text);
    return c;
  }();
  return c;
}

void BM_StrictParse(benchmark::State& state) {
  const auto& c = corpus();
  for (auto _ : state) {
    auto r = json::parse_strict(c.text);
    if (!r) state.SkipWithError(r.error().text().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
  state.counters["doc_MB"] = static_cast<double>(c.text.size()) / 1e6;
}

// Same text and same loop as BM_StrictParse, so the gap between the two is what parse_document
// costs over parse_strict.
void BM_StrictParseLocated(benchmark::State& state) {
  const auto& c = corpus();
  for (auto _ : state) {
    auto r = json::parse_document(c.text);
    if (!r) state.SkipWithError(r.error().text().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
}

void BM_NlohmannParse(benchmark::State& state) {
  const auto& c = corpus();
  // No error check is needed: parse throws on bad input, and corpus has already parsed this text
  // once. The tree is destroyed at the end of each pass, so freeing it is part of the time.
  for (auto _ : state) {
    auto r = json::Dom::parse(c.text);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
}

void BM_WriterDom(benchmark::State& state) {
  const auto& c = corpus();
  for (auto _ : state) {
    auto s = json::to_json(c.dom);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
}

// Goes straight from the structs through Word::write_json, with no tree in between; BM_WriterDom
// walks the tree instead.
void BM_WriterRecords(benchmark::State& state) {
  const auto& c = corpus();
  for (auto _ : state) {
    auto s = json::to_json(c.words);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
}

void BM_NlohmannDump(benchmark::State& state) {
  const auto& c = corpus();
  for (auto _ : state) {
    auto s = c.dom.dump();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
}

// One object of range(0) members, as the sync's content map is: one member per word.
const std::string& wide_object(std::size_t n) {
  // A map keeps its elements in place when others are added, so references returned for one size
  // stay valid after another is built. An empty string marks a size not yet built; a finished text
  // holds at least the two braces.
  static std::map<std::size_t, std::string> texts;
  auto& text = texts[n];
  if (text.empty()) {
    text = "{";
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) text += ',';
      // Multiplying by 7919, a prime that divides neither size in use, visits each number below n
      // once in scattered order: for n = 5000 the keys run 0, 2919, 838, 3757. Keys thus stay
      // unique but arrive unsorted. A size that is a multiple of 7919 would repeat keys.
      text +=
          "\"ja:" + std::to_string(i * 7919 % n) + "\":{\"lemma\":\"語彙\",\"reading\":\"ごい\"}";
    }
    text += "}";
  }
  return text;
}

void BM_StrictParseWideObject(benchmark::State& state) {
  const auto& text = wide_object(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = json::parse_strict(text);
    if (!r) state.SkipWithError(r.error().text().c_str());
    benchmark::DoNotOptimize(r);
  }
}

// The anchor: nlohmann's own parse into its sorted map.
void BM_NlohmannParseWideObject(benchmark::State& state) {
  const auto& text = wide_object(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(r);
  }
}

}  // namespace

// The sizes differ by a factor of 16, so a parse whose cost grows linearly takes about 16 times as
// long on the larger; much more than that points to a cost per member that rises with the size.
BENCHMARK(BM_StrictParseWideObject)->Arg(5'000)->Arg(80'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParseWideObject)->Arg(5'000)->Arg(80'000)->Unit(benchmark::kMillisecond);
// Without UseRealTime, the byte rates here are based on CPU time.
BENCHMARK(BM_StrictParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrictParseLocated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterDom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);
