// The sync run against the loopback backend with real SQLite stores, the benchmark sentences as
// the saved words' examples:
//   NoChangeRun/N         a machine that is up to date syncs again (every card is still sent);
//                         10,000 and 50,000 show how it grows with the words; process_cpu_ms is
//                         the CPU time of every thread (the sync and the backend) a run, which a
//                         busy machine disturbs less than the real time;
//   ImportIntoEmpty/5000  an empty machine imports every word, card and example of the account;
//   BuildAndCompressMap/10000  the content map of 10,000 words built from the store and gzipped;
//   ParseMap/50000        the downloaded content map of 50,000 words read back from its text;
//   ReadCardRows/50000    an answer of 50,000 card rows read, as a sync pulls them.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "fakes/cloud_backend_fake.h"
#include "store/sqlite_store.h"
#include "sync/content_map.h"
#include "sync/records.h"
#include "sync/sync_run.h"

namespace {

using tessoru_core::lang::Lang;
using tessoru_store::SqliteStore;

std::vector<std::string> sentences(std::size_t n) {
  std::ifstream in("/work/shared/data/ja-sentences.txt");
  std::vector<std::string> out;
  for (std::string line; out.size() < n && std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  if (out.empty()) throw std::runtime_error("the benchmark sentences are missing");
  // More words than sentences: the sentences again, numbered so that every example differs.
  for (std::size_t i = out.size(), first = out.size(); i < n; ++i) {
    out.push_back(out[i % first] + std::to_string(i / first));
  }
  return out;
}

struct Root {
  std::filesystem::path dir;
  std::unique_ptr<SqliteStore> store;

  Root() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessoru-sync-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir = pattern;
    std::filesystem::create_directories(dir / "tts-cache");
    auto opened = SqliteStore::open(dir / "tessoru.db");
    if (!opened) throw std::runtime_error(opened.error().message);
    store = std::move(*opened);
  }
  ~Root() {
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Words numbered from the sentences, each saved from its sentence.
  void fill(std::size_t n) {
    const auto texts = sentences(n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto clip = store->save_clip_at(texts[i], Lang::ja, "bench", 19'000, std::nullopt);
      store->add({"語彙" + std::to_string(i), "ごい", "词汇", Lang::ja, clip}, 19'000);
    }
  }
  tessoru::sync::RunOptions options() const {
    return {dir / "tts-cache", true, nullptr, "bench-" + dir.filename().string()};
  }
};

struct Account {
  tessoru_fakes::CloudBackendFake fake;
  tessoru::sync::SessionEnv env;

  Account() {
    fake.add_user("bench@example.com", "pw");
    ::setenv("TESSORU_SUPABASE_URL", fake.base_url().c_str(), 1);
    ::setenv("TESSORU_SUPABASE_ANON_KEY", fake.anon_key().c_str(), 1);
  }
  tessoru::sync::Session session() {
    auto s = tessoru::sync::sign_in(env, "bench@example.com", "pw");
    if (!s) throw std::runtime_error(s.error());
    return *s;
  }
};

// CPU time of the whole process (every thread), in milliseconds.
double process_cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

void NoChangeRun(benchmark::State& state) {
  Account account;
  Root a;
  a.fill(static_cast<std::size_t>(state.range(0)));
  auto session = account.session();
  // The words are saved moments before the first run, and those saved in the second it starts
  // count as saved since its upload (the next run fetches their cloud rows again). The second run
  // leaves the machine up to date.
  for (int run = 0; run < 2; ++run) {
    if (!tessoru::sync::sync_now(account.env, session, *a.store, a.options())) {
      state.SkipWithError("first run failed");
      return;
    }
  }
  const double cpu_before = process_cpu_ms();
  for (auto _ : state) {
    auto r = tessoru::sync::sync_now(account.env, session, *a.store, a.options());
    if (!r || r->pushed != static_cast<std::uint64_t>(state.range(0))) {
      state.SkipWithError("run failed");
      return;
    }
  }
  state.counters["process_cpu_ms"] = (process_cpu_ms() - cpu_before) / state.iterations();
}
BENCHMARK(NoChangeRun)
    ->Arg(5000)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void ImportIntoEmpty(benchmark::State& state) {
  Account account;
  Root a;
  a.fill(static_cast<std::size_t>(state.range(0)));
  auto giver = account.session();
  if (!tessoru::sync::sync_now(account.env, giver, *a.store, a.options())) {
    state.SkipWithError("first run failed");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<Root>();
    auto session = account.session();
    state.ResumeTiming();
    auto r = tessoru::sync::sync_now(account.env, session, *b->store, b->options());
    if (!r || r->imported != static_cast<std::uint64_t>(state.range(0))) {
      state.SkipWithError("import failed");
      return;
    }
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(ImportIntoEmpty)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BuildAndCompressMap(benchmark::State& state) {
  Root a;
  a.fill(static_cast<std::size_t>(state.range(0)));
  const auto words = a.store->all(Lang::ja);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto map =
        tessoru::sync::build_content_map(words, *a.store, nullptr, a.dir / "tts-cache");
    auto packed = tessoru::sync::gzip(tessoru::sync::serialize_map(map));
    bytes = packed ? packed->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["gzip_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BuildAndCompressMap)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void ParseMap(benchmark::State& state) {
  const auto texts = sentences(static_cast<std::size_t>(state.range(0)));
  tessoru::sync::ContentMap map;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string lemma = "語彙" + std::to_string(i);
    map[tessoru::sync::content_key("ja", lemma)] = {lemma,    "ごい", "词汇",
                                                    texts[i], 1,      std::nullopt};
  }
  const std::string text = tessoru::sync::serialize_map(map);
  for (auto _ : state) {
    auto parsed = tessoru::sync::parse_map(text);
    if (!parsed || parsed->entries.size() != map.size()) {
      state.SkipWithError("parse failed");
      return;
    }
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParseMap)->Arg(50'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReadCardRows(benchmark::State& state) {
  tessoru_base::json::Writer w;
  w.begin_array();
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    tessoru_core::vocab::VocabItem word;
    word.lemma = "語彙" + std::to_string(i);
    word.updated_at = 1'700'000'000 + i;
    word.card.due_day = 20'000 + i % 50;
    tessoru::sync::write_card_row(w, word, 1'700'000'000 + i, 1'700'000'000);
  }
  w.end_array();
  const std::string body = w.take();
  for (auto _ : state) {
    auto rows = tessoru::sync::read_card_rows(body);
    if (!rows || rows->size() != static_cast<std::size_t>(state.range(0)) || !rows->back()) {
      state.SkipWithError("read failed");
      return;
    }
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(ReadCardRows)->Arg(50'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
