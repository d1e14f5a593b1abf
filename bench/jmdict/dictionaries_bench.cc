// analyze and lookup through the router on Debian's UniDic and a generated JMdict of 200,000
// entries (with Chinese glosses), over the 20-60 character sentences of the shared corpus.
//
// The dictionary is generated once into the build tree (bench-data/) and reused; with
// TESSORU_BENCH_JMDICT naming a real jmdict.db (as tessoru-dicts builds it) the benchmarks run over
// that instead, without Chinese glosses. Besides Google Benchmark's mean, each benchmark reports
// the median of single calls as `median_us`.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "accent/accent_dict.h"
#include "app/router/command_context.h"
#include "app/router/router.h"
#include "app/state/app_state.h"
#include "app/state/state_registry.h"
#include "base/unicode.h"
#include "dict-grammar/grammar_dict.h"
#include "fixtures/build_dirs.h"
#include "fixtures/mini_unidic.h"
#include "jmdict/dict_fixtures.h"
#include "jmdict/jmdict_dict.h"
#include "lang-ja/shared.h"

namespace {

namespace fs = std::filesystem;
using namespace tessoru;
using tessoru_base::ipc::Answer;
using tessoru_base::ipc::Call;
using tessoru_base::ipc::Reply;

// Sends analyze and lookup commands with JSON bodies through a Router and records how long each
// call takes. The first use of world() does the setup: it loads UniDic, reads the corpus, opens or
// generates the dictionary, and publishes it in an AppState through the registry the router was
// given. Each benchmark turns the World's sentences or common words into request bodies once and
// hands them to run, which cycles through them. A setup step that fails leaves ok false, and run
// then reports an error instead of timing anything.
constexpr std::size_t kEntries = 200'000;
constexpr const char* kCorpus = "/work/shared/data/ja-sentences.txt";

// A file that cannot be read gives an empty list, at which World stops its setup. Length is
// counted in characters because kana take three bytes each in UTF-8, so 20 of them are already 60
// bytes.
std::vector<std::string> corpus_sentences() {
  std::vector<std::string> out;
  std::ifstream in(kCorpus);
  for (std::string line; std::getline(in, line);) {
    const auto n = tessoru_base::unicode::char_count(line);
    if (n >= 20 && n <= 60) out.push_back(line);
  }
  return out;
}

// The forms that the analyse command asks about in the corpus (lemmas, surfaces and neighbouring
// noun pairs), in order of first use, with how often each is asked.
struct CorpusForms {
  std::map<std::string, int> freq;
  // The map is sorted by form and loses the order of first use, so this list keeps it, with each
  // form once.
  std::vector<std::string> forms;
};

CorpusForms corpus_forms(const std::vector<std::string>& sentences,
                         const tessoru_lang_ja::JapaneseProvider& ja) {
  CorpusForms c;
  auto& freq = c.freq;
  auto& forms = c.forms;
  for (const auto& s : sentences) {
    const auto tokens = ja.tokenize(s);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const auto& t = tokens[i];
      if (t.pos == tessoru_core::lang::Pos::symbol) continue;
      // The count is tested before it is raised, so a form is appended only on its first use. A
      // token with lemma 食べる and surface 食べ counts under both; when the two are equal it counts
      // once.
      if (freq[t.lemma]++ == 0) forms.push_back(t.lemma);
      if (t.surface != t.lemma && freq[t.surface]++ == 0) forms.push_back(t.surface);
      // Only pairs starting at token 0, 3, 6 and so on are taken. The index runs over symbols too,
      // although they are skipped above.
      if (i + 1 < tokens.size() && t.pos == tessoru_core::lang::Pos::noun &&
          tokens[i + 1].pos == tessoru_core::lang::Pos::noun && (i % 3 == 0)) {
        const std::string pair = t.surface + tokens[i + 1].surface;
        if (freq[pair]++ == 0) forms.push_back(pair);
      }
    }
  }
  return c;
}

// The 200 most asked forms of at least two characters: the words looked up.
std::vector<std::string> common_words(const std::map<std::string, int>& freq) {
  std::vector<std::pair<int, std::string>> ranked;
  // Counts are negated so that an ascending sort puts the most frequent first: 7 and 3 become -7
  // and -3. Equal counts fall back to the order of the forms, so the same corpus gives the same
  // list.
  for (const auto& [f, n] : freq) ranked.emplace_back(-n, f);
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::string> common;
  for (const auto& [n, f] : ranked) {
    if (common.size() >= 200) break;
    if (tessoru_base::unicode::char_count(f) >= 2) common.push_back(f);
  }
  return common;
}

// Forms taken from the corpus, filled up with made-up words to the full size.
void generate_jmdict(const fs::path& dir, const std::vector<std::string>& sentences,
                     const tessoru_lang_ja::JapaneseProvider& ja,
                     std::vector<std::string>& common) {
  auto [freq, forms] = corpus_forms(sentences, ja);
  std::vector<tessoru_test::JmEntry> entries;
  std::vector<tessoru_test::ZhRow> zh;
  entries.reserve(kEntries);
  const char* pos_texts[] = {"名词", "五段动词、他动词", "一段动词、自动词", "形容词",
                             "副词", "名词、サ变动词"};
  std::int64_t seq = 1'000'000;
  const auto add = [&](const std::string& form, int variants) {
    // The limit is checked for each variant, so the last form may get fewer than it asked for and
    // the total never passes kEntries.
    for (int v = 0; v < variants && entries.size() < kEntries; ++v) {
      tessoru_test::JmEntry e;
      e.seq = seq++;
      e.kana = "よみ" + std::to_string(v) + "、ヨミ";
      e.common = v == 0;
      e.pos = pos_texts[e.seq % 6];
      e.brief = "gloss of " + form;
      e.senses = "sense one of " + form + "\nsense two\nsense three";
      e.forms = {form, "かな" + std::to_string(e.seq)};
      // The number ties the gloss row to its entry and is copied out before e is moved away.
      // 1,000,000 divides by 4 and gets no gloss; 1,000,001 gets one of grade 2 + 2 = 4.
      const std::int64_t n = e.seq;
      entries.push_back(std::move(e));
      // Three entries in four have a gloss, of grades 2 to 4.
      if (n % 4 != 0) zh.push_back({n, "中文释义" + form, static_cast<double>(2 + n % 3)});
    }
  };
  // A form asked 51 times or more gets 8 entries, one asked 6 to 50 times gets 3 and the rest 1,
  // so looking up a frequent word finds several entries sharing its form.
  for (const auto& f : forms) add(f, freq[f] > 50 ? 8 : (freq[f] > 5 ? 3 : 1));
  for (std::size_t i = 0; entries.size() < kEntries; ++i)
    add("造語" + std::to_string(i), 1 + i % 2);

  common = common_words(freq);
  tessoru_test::write_jmdict(dir / "jmdict.db", entries);
  tessoru_test::write_zh(dir / "zh-ja.db", zh);
  // Written last, because World checks for this file alone: a run cut short while writing the
  // databases leaves no common.txt, and the next run generates again.
  std::ofstream(dir / "common.txt") << nlohmann::json(common).dump();
}

struct World {
  StateRegistry states;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  // Holds the address of states, so states must stay declared above it: members are built from the
  // top down and destroyed in reverse.
  Router router{{&states, std::make_shared<HeadlessApp>("0"), nullptr, {}}};
  std::vector<std::string> sentences;
  std::vector<std::string> common;
  bool ok = false;

  World() {
    if (!tessoru_test::have_debian_unidic()) return;
    const auto* ja = tessoru_lang_ja::init_shared(tessoru_test::debian_unidic_dir());
    if (!ja) return;
    sentences = corpus_sentences();
    if (sentences.empty()) return;
    // A variable that is set but empty counts as unset. The words are ranked afresh in this
    // branch, since common.txt belongs to the generated dictionary.
    if (const char* real = std::getenv("TESSORU_BENCH_JMDICT"); real && *real) {
      common = common_words(corpus_forms(sentences, *ja).freq);
      unsetenv("TESSORU_DICT_ZH");
      auto dict = tessoru_dict_jmdict::JmdictDict::open(real);
      if (!dict) return;
      publish(std::move(*dict));
      return;
    }
    const fs::path dir = tessoru_test::binary_dir() / "bench-data" / "jmdict-200k";
    if (!fs::exists(dir / "common.txt")) {
      fs::create_directories(dir);
      generate_jmdict(dir, sentences, *ja, common);
    } else {
      std::ifstream in(dir / "common.txt");
      common = nlohmann::json::parse(in).get<std::vector<std::string>>();
    }
    unsetenv("TESSORU_DICT_ZH");
    auto dict = tessoru_dict_jmdict::JmdictDict::open(dir / "jmdict.db");
    // Only the path of jmdict.db is passed to open, so this confirms that the Chinese glosses were
    // found as well; without them the figures would cover less work.
    if (!dict || !dict->has_chinese()) return;
    publish(std::move(*dict));
  }

  // The state is filled before it goes to the registry, and ok is set last, once the router has
  // everything a command needs.
  void publish(tessoru_dict_jmdict::JmdictDict dict) {
    state->jmdict->set(std::make_shared<tessoru_dict_jmdict::JmdictDict>(std::move(dict)));
    state->dict_attempted->store(true);
    states.publish(state);
    ok = true;
  }
};

// Built on first use and shared, so the costly setup happens once even though the library may call
// a benchmark function several times to settle its iteration count.
World& world() {
  static World w;
  return w;
}

void run(benchmark::State& bench, const char* command, const std::vector<std::string>& bodies) {
  World& w = world();
  if (!w.ok || bodies.empty()) {
    bench.SkipWithError("Debian's UniDic, the corpus or the generated dictionary is missing");
    return;
  }
  std::vector<double> micros;
  // Room for 65,536 samples up front keeps the vector from reallocating during shorter runs.
  micros.reserve(1 << 16);
  std::size_t i = 0, bytes = 0;
  for (auto _ : bench) {
    Call call;
    call.name = command;
    call.body = bodies[i++ % bodies.size()];
    call.reply = std::make_shared<Reply>([&bytes](Answer a) { bytes += a.data.size(); });
    // Only the route call lies between the two clock readings. Building the Call falls outside
    // them but inside the benchmark loop, so the library's mean includes it and median_us does
    // not.
    const auto t0 = std::chrono::steady_clock::now();
    w.router.route(std::move(call));
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  benchmark::DoNotOptimize(bytes);
  // Places just the middle element, which is cheaper than a full sort. With an even number of
  // samples this is the upper of the two middle ones: index 2 of 4.
  std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
  bench.counters["median_us"] = micros[micros.size() / 2];
  bench.counters["answer_bytes"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void BM_AnalyzeSentence(benchmark::State& bench) {
  static const std::vector<std::string> bodies = [] {
    std::vector<std::string> out;
    for (const auto& s : world().sentences)
      out.push_back(nlohmann::json{{"text", s}, {"lang", "ja"}}.dump());
    return out;
  }();
  run(bench, "analyze", bodies);
}
BENCHMARK(BM_AnalyzeSentence);

void BM_LookupCommonWord(benchmark::State& bench) {
  static const std::vector<std::string> bodies = [] {
    std::vector<std::string> out;
    for (const auto& w : world().common)
      out.push_back(
          nlohmann::json{{"lemma", w}, {"reading", "ヨミ"}, {"pos", "noun"}, {"lang", "ja"}}
              .dump());
    return out;
  }();
  run(bench, "lookup", bodies);
}
BENCHMARK(BM_LookupCommonWord);

}  // namespace
