// Tokenising real Japanese sentences through JapaneseProvider against MeCab's own parse of the same
// sentences, over Debian's UniDic, with one and with 8 threads.
//
//   bench_lang_ja [--sentences=FILE] [--count=N]   (defaults: /work/shared/data/ja-sentences.txt,
//   every line of it; at least 10,000 are expected)

#include <benchmark/benchmark.h>
#include <mecab.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lang-ja/japanese_provider.h"

namespace {

const char* kUniDic = "/var/lib/mecab/dic/unidic";
std::string g_sentences_path = "/work/shared/data/ja-sentences.txt";
std::size_t g_count = 0;  // 0 = all

struct Corpus {
  std::vector<std::string> sentences;
  std::size_t bytes = 0;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus out;
    std::ifstream in(g_sentences_path);
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      out.bytes += line.size();
      out.sentences.push_back(std::move(line));
      if (g_count && out.sentences.size() == g_count) break;
    }
    return out;
  }();
  return c;
}

const tessoru_lang_ja::JapaneseProvider& provider() {
  static const tessoru_lang_ja::JapaneseProvider p = [] {
    auto made = tessoru_lang_ja::JapaneseProvider::try_new(kUniDic);
    if (!made) {
      std::fprintf(stderr, "cannot load %s: %s\n", kUniDic, made.error().c_str());
      std::exit(1);
    }
    return std::move(*made);
  }();
  return p;
}

struct RawMeCab {
  std::unique_ptr<MeCab::Model> model;
  std::unique_ptr<MeCab::Tagger> tagger;
};

const RawMeCab& raw() {
  static const RawMeCab r = [] {
    const char* argv[] = {"mecab", "-r", "/dev/null", "-d", kUniDic};
    RawMeCab out;
    out.model.reset(MeCab::createModel(5, const_cast<char**>(argv)));
    if (!out.model) {
      std::fprintf(stderr, "cannot load %s: %s\n", kUniDic, MeCab::getLastError());
      std::exit(1);
    }
    out.tagger.reset(out.model->createTagger());
    return out;
  }();
  return r;
}

// Each iteration handles one sentence; threads start at different places in the corpus.
template <class F>
void run(benchmark::State& state, F&& one) {
  const auto& c = corpus();
  if (c.sentences.size() < 10000) state.SkipWithError("fewer than 10,000 sentences");
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * 1237 % c.sentences.size();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string& s = c.sentences[i];
    one(s);
    bytes += s.size();
    if (++i == c.sentences.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// The anchor hands back what a caller of the plain API keeps of each morpheme, its surface and
// its feature line, so that both sides make a list of tokens.
void BM_RawMeCab(benchmark::State& state) {
  const RawMeCab& r = raw();
  std::unique_ptr<MeCab::Lattice> lattice(r.model->createLattice());
  run(state, [&](const std::string& s) {
    lattice->set_sentence(s.data(), s.size());
    r.tagger->parse(lattice.get());
    std::vector<std::pair<std::string, std::string>> tokens;
    for (const MeCab::Node* node = lattice->bos_node()->next; node->stat != MECAB_EOS_NODE;
         node = node->next)
      tokens.emplace_back(std::string(node->surface, node->length), node->feature);
    benchmark::DoNotOptimize(tokens.data());
  });
}

void BM_Tokenize(benchmark::State& state) {
  const auto& p = provider();
  run(state, [&](const std::string& s) {
    auto tokens = p.tokenize(s);
    benchmark::DoNotOptimize(tokens.data());
  });
}

}  // namespace

BENCHMARK(BM_RawMeCab)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Tokenize)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--sentences=", 12) == 0)
      g_sentences_path = argv[i] + 12;
    else if (std::strncmp(argv[i], "--count=", 8) == 0)
      g_count = std::stoul(argv[i] + 8);
    else
      rest.push_back(argv[i]);
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  // Load before timing starts.
  std::fprintf(stderr, "%zu sentences, %zu bytes\n", corpus().sentences.size(), corpus().bytes);
  raw();
  provider();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
