// The phonemizer on real Japanese sentences beside the analyser's own readings of the same
// sentences (Debian's UniDic), and on generated English clauses; one thread.
//
//   bench_phonemize [--sentences=FILE]   (default: /work/shared/data/ja-sentences.txt)
//
// Besides the mean time per item, each Japanese benchmark reports `median_us`: the median time of
// one sentence over a pass through the whole corpus.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lang-ja/shared.h"
#include "tts-kokoro/phonemizer.h"
#include "tts-kokoro/test_vocab.h"

namespace {

const char* kUniDic = "/var/lib/mecab/dic/unidic";
// main sets this before the first call of sentences(), which reads the file once; a change after
// that call has no effect.
std::string g_sentences_path = "/work/shared/data/ja-sentences.txt";

// The first call reads the file and later calls return the same list, so file reading stays out of
// the measurements once main has called it. Blank lines are left out, so the size is the number of
// usable sentences, not of lines.
const std::vector<std::string>& sentences() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    std::ifstream in(g_sentences_path);
    for (std::string line; std::getline(in, line);) {
      // Moving the line out is fine because getline clears and refills it on the next turn.
      if (!line.empty()) out.push_back(std::move(line));
    }
    return out;
  }();
  return all;
}

// Loads the dictionary on the first call and keeps the pointer for the life of the process.
// Without a dictionary the program ends here, so callers can use the reference unchecked.
const tessoru_lang_ja::JapaneseProvider& analyser() {
  static const tessoru_lang_ja::JapaneseProvider* p = [] {
    const auto* made = tessoru_lang_ja::init_shared(kUniDic);
    if (!made) {
      std::fprintf(stderr, "cannot load %s\n", kUniDic);
      std::exit(1);
    }
    return made;
  }();
  return *p;
}

const tessoru_tts_kokoro::Vocab& vocab() {
  static const tessoru_tts_kokoro::Vocab v = tessoru_test::vocab_of();
  return v;
}

// English clauses of 4 to 14 words from a fixed word list, with numbers, names and acronyms.
const std::vector<std::string>& english_clauses() {
  static const std::vector<std::string> all = [] {
    static constexpr const char* kWords[] = {
        "the",     "a",        "cat",    "dogs",   "running", "through",   "old",     "market",
        "she",     "said",     "that",   "every",  "morning", "brings",    "new",     "questions",
        "about",   "learning", "words",  "and",    "phrases", "Tom's",     "teacher", "explained",
        "grammar", "slowly",   "NHK",    "BBC",    "I",       "table",     "make",    "boxes",
        "hour",    "apple",    "world",  "2024",   "42",      "station",   "picture", "nation",
        "thought", "night",    "weigh",  "school", "quick",   "phone",     "knight",  "wrote",
        "while",   "shipped",  "speech", "test",   "rather",  "yesterday", "city",    "happy"};
    // The fixed seed gives the same clauses on every run, so results can be compared. The
    // distributions are not specified bit by bit, so another standard library may build other
    // clauses.
    std::mt19937 rng(26);
    std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> length(4, 14);
    std::vector<std::string> out;
    for (int i = 0; i < 5000; ++i) {
      std::string clause;
      const int n = length(rng);
      for (int w = 0; w < n; ++w) {
        // A comma goes before the sixth and the eleventh word: a clause of 12 words gets two, one
        // of 5 words none.
        if (w) clause += (w % 5 == 0) ? ", " : " ";
        clause += kWords[word(rng)];
      }
      // Clauses 0, 3, 6 and so on are questions, 1667 of the 5000.
      clause += i % 3 == 0 ? "?" : ".";
      out.push_back(std::move(clause));
    }
    return out;
  }();
  return all;
}

// Times each text once, in order, and needs at least one text. With a single text the result is
// just the time of that one call, which BM_PhonemizeJapanese relies on.
template <class F>
double median_us(const std::vector<std::string>& texts, F&& one) {
  std::vector<double> times;
  times.reserve(texts.size());
  for (const std::string& t : texts) {
    const auto start = std::chrono::steady_clock::now();
    one(t);
    times.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  // Only the middle element has to land in its place, so a full sort is not needed. For an even
  // count this is the upper of the two middle values: index 2 of 4.
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

// The timed loop goes round the texts for as many iterations as the library asks, so the mean may
// cover part of the corpus or several passes. The median takes its own full pass after the loop,
// outside the timed part.
template <class F>
void run(benchmark::State& state, const std::vector<std::string>& texts, F&& one) {
  std::size_t i = 0;
  for (auto _ : state) {
    one(texts[i]);
    if (++i == texts.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["median_us"] = median_us(texts, one);
}

void BM_AnalyserReadings(benchmark::State& state) {
  const auto& a = analyser();
  run(state, sentences(), [&](const std::string& s) {
    auto tokens = a.readings_katakana(s);
    benchmark::DoNotOptimize(tokens.data());
  });
}

void BM_PhonemizeJapanese(benchmark::State& state) {
  const auto& a = analyser();
  const auto phonemize = [&](const std::string& s) {
    auto out = tessoru_tts_kokoro::g2p::phonemizer::phonemize(s, "ja", vocab());
    benchmark::DoNotOptimize(out);
  };
  run(state, sentences(), phonemize);
  // The analyser alone and the phonemizer, sentence by sentence in one pass, so that a busy
  // machine slows both alike; which goes first alternates, since the second finds warm caches.
  const auto readings = [&](const std::string& t) {
    auto tokens = a.readings_katakana(t);
    benchmark::DoNotOptimize(tokens.data());
  };
  // One time per sentence in each list, pushed in the same order whichever call went first.
  std::vector<double> alone;
  std::vector<double> full;
  for (std::size_t i = 0; i < sentences().size(); ++i) {
    // The one-element list is built before median_us starts its clock, so the copy is not counted.
    const std::vector<std::string> one{sentences()[i]};
    if (i % 2 == 0) {
      alone.push_back(median_us(one, readings));
      full.push_back(median_us(one, phonemize));
    } else {
      full.push_back(median_us(one, phonemize));
      alone.push_back(median_us(one, readings));
    }
  }
  // Reorders the list it is given, so afterwards the two lists no longer match by index. The ratio
  // below is therefore a ratio of two medians, not the median of the ratios per sentence: 100 and
  // 150 us give 1.5.
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  const double m_alone = median(alone);
  const double m_full = median(full);
  state.counters["paired_analyser_us"] = m_alone;
  state.counters["paired_phonemize_us"] = m_full;
  state.counters["paired_ratio"] = m_full / m_alone;
}

void BM_PhonemizeEnglish(benchmark::State& state) {
  run(state, english_clauses(), [&](const std::string& s) {
    auto out = tessoru_tts_kokoro::g2p::phonemizer::phonemize(s, "en", vocab());
    benchmark::DoNotOptimize(out);
  });
}

}  // namespace

BENCHMARK(BM_AnalyserReadings)->MinTime(2.0);
BENCHMARK(BM_PhonemizeJapanese)->MinTime(2.0);
BENCHMARK(BM_PhonemizeEnglish)->MinTime(2.0);

// The sentences flag is taken out before the library parses the rest, and the path must be set
// before sentences() is first called below.
int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    // 12 is the length of "--sentences=", so what follows is the path as typed. If the flag is
    // repeated, the last one counts.
    if (std::strncmp(argv[i], "--sentences=", 12) == 0) {
      g_sentences_path = argv[i] + 12;
    } else {
      rest.push_back(argv[i]);
    }
  }
  // Initialize removes the flags it knows and lowers n to match.
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  // Printing the counts also builds both lists before anything is timed. A count of 0 sentences
  // means the file could not be read or had only blank lines.
  std::fprintf(stderr, "%zu Japanese sentences, %zu English clauses\n", sentences().size(),
               english_clauses().size());
  // Loads the dictionary now, so the load is not timed and a missing one stops the program before
  // any benchmark.
  analyser();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
