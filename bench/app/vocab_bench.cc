// today, stats, list_vocab and analyze over a large word list, with the analyser (Debian's
// UniDic), the accent dictionary and JMdict with Chinese glosses loaded, each beside an anchor that
// does its store work through the C API in the same run.
//
// The words are the distinct lemmas of the benchmark sentences, filled up with two-lemma compounds
// and one whole sentence in twenty; a quarter were saved from a sentence. list_vocab runs at three
// sizes so that its growth can be read off, both as a first call and as a call repeated with the
// same dictionaries.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "accent/accent_dict.h"
#include "app/router/command_context.h"
#include "app/router/router.h"
#include "app/state/app_state.h"
#include "app/state/state_registry.h"
#include "app/vocab/vocab_commands.h"
#include "app/vocab/word_field_cache.h"
#include "base/json_writer.h"
#include "base/task_runtime.h"
#include "base/unicode.h"
#include "jmdict/jmdict_dict.h"
#include "lang-ja/shared.h"
#include "store/sqlite_store.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSentences = "/work/shared/data/ja-sentences.txt";
constexpr const char* kUnidic = "/var/lib/mecab/dic/unidic";

void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
}

class Raw {
 public:
  explicit Raw(const fs::path& path) {
    check(sqlite3_open(path.c_str(), &db_), db_);
    exec("PRAGMA foreign_keys = ON");
  }
  ~Raw() { sqlite3_close_v2(db_); }
  void exec(const std::string& sql) {
    check(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), db_);
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db_, sql, -1, &s, nullptr), db_);
    return s;
  }
  void step(sqlite3_stmt* s) {
    check(sqlite3_step(s), db_);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }

 private:
  sqlite3* db_ = nullptr;
};

void bind_text(sqlite3_stmt* s, int i, const std::string& text) {
  sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

struct Word {
  std::string lemma;
  std::string reading;  // hiragana
};

// The sentences and the words made from them, shared by every fixture.
struct Corpus {
  std::vector<std::string> sentences;
  std::vector<Word> words;  // distinct lemmas first, then compounds and sentences

  static const Corpus& get(std::size_t count) {
    static Corpus corpus;
    if (corpus.words.size() < count) corpus.fill(count);
    return corpus;
  }

 private:
  void fill(std::size_t count) {
    const auto* ja = tessoru_lang_ja::shared();
    if (sentences.empty()) {
      std::ifstream in(kSentences);
      for (std::string line; std::getline(in, line);) {
        if (!line.empty()) sentences.push_back(line);
      }
    }
    std::unordered_set<std::string> seen;
    std::vector<Word> base;
    for (const auto& s : sentences) {
      for (const auto& t : ja->tokenize(s)) {
        if (t.pos == tessoru_core::lang::Pos::symbol || t.lemma.empty()) continue;
        if (seen.insert(t.lemma).second) base.push_back({t.lemma, t.lemma_reading});
      }
    }
    words = base;
    for (std::size_t i = 0; words.size() < count; ++i) {
      if (i % 20 == 0) {
        words.push_back({sentences[i % sentences.size()], ""});
        if (!seen.insert(words.back().lemma).second) words.pop_back();
        continue;
      }
      const auto& a = base[i % base.size()];
      // A new partner for `a` on every pass over the base words.
      const auto& b = base[(i / base.size() + i * 7919 + 13) % base.size()];
      Word w{a.lemma + b.lemma, a.reading + b.reading};
      if (seen.insert(w.lemma).second) words.push_back(std::move(w));
    }
    words.resize(count);
  }
};

// One data root with `count` saved words, a year of statistics and the two dictionaries.
struct Fixture {
  fs::path dir;
  std::shared_ptr<tessoru::AppState> state = std::make_shared<tessoru::AppState>();

  explicit Fixture(std::size_t count) {
    std::string pattern = (fs::temp_directory_path() / "tessoru-vocab-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir = pattern;
    auto opened = tessoru_store::SqliteStore::open(dir / "tessoru.db");
    if (!opened) throw std::runtime_error(opened.error().message);
    state->store = std::shared_ptr<tessoru_store::SqliteStore>(std::move(*opened));
    state->data_root = dir;

    const auto& corpus = Corpus::get(count);
    const std::int64_t today = tessoru::today_day();
    fill_store(corpus, count, today);
    fill_dictionaries(corpus, count);
    state->store->set_pref("daily_review_limit", "50");
  }
  ~Fixture() {
    state.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void fill_store(const Corpus& corpus, std::size_t count, std::int64_t today) {
    Raw raw(dir / "tessoru.db");
    raw.exec("BEGIN");
    auto* clip = raw.prepare(
        "INSERT INTO clip_source(text, lang, origin, created_day) VALUES(?1, 'ja', '查', ?2)");
    const std::size_t clips = std::min<std::size_t>(corpus.sentences.size(), 10'000);
    for (std::size_t i = 0; i < clips; ++i) {
      bind_text(clip, 1, corpus.sentences[i]);
      sqlite3_bind_int64(clip, 2, today);
      raw.step(clip);
    }
    sqlite3_finalize(clip);
    auto* word = raw.prepare(
        "INSERT INTO vocab(lemma, reading, lang, gloss, source_id, interval_days, reps, lapses, "
        "due_day, tags, learning) VALUES(?1, ?2, 'ja', ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    for (std::size_t i = 0; i < count; ++i) {
      const auto& w = corpus.words[i];
      bind_text(word, 1, w.lemma);
      bind_text(word, 2, i % 3 == 0 ? tessoru_base::unicode::hira_to_kata(w.reading) : w.reading);
      bind_text(word, 3, i % 2 == 0 ? "释义 " + std::to_string(i) : "");
      if (i % 4 == 0) sqlite3_bind_int64(word, 4, static_cast<std::int64_t>(i % clips) + 1);
      const auto reps = static_cast<int>(i % 7);
      sqlite3_bind_int(word, 5, reps == 0 ? 0 : static_cast<int>(1 + i % 40));
      sqlite3_bind_int(word, 6, reps);
      sqlite3_bind_int(word, 7, static_cast<int>(i % 3));
      sqlite3_bind_int64(word, 8, today - 30 + static_cast<std::int64_t>(i % 90));
      bind_text(word, 9, i % 5 == 0 ? "N5, 动词" : "");
      sqlite3_bind_int(word, 10, i % 11 == 0 ? 0 : 1);
      raw.step(word);
    }
    sqlite3_finalize(word);
    auto* stat = raw.prepare(
        "INSERT INTO daily_stat(device_id, day, metric, value, updated_at) VALUES('', ?1, ?2, ?3, "
        "0)");
    for (std::int64_t d = today - 365; d <= today; ++d) {
      for (const char* metric : {"speak", "recall_try", "recall_ok"}) {
        sqlite3_bind_int64(stat, 1, d);
        sqlite3_bind_text(stat, 2, metric, -1, SQLITE_STATIC);
        sqlite3_bind_int64(stat, 3, 3 + d % 5);
        raw.step(stat);
      }
    }
    sqlite3_finalize(stat);
    raw.exec("COMMIT");
  }

  // Accent rows and JMdict entries for every word but the sentences, a Chinese gloss for two in
  // three.
  void fill_dictionaries(const Corpus& corpus, std::size_t count) {
    const auto dict = dir / "dict";
    fs::create_directories(dict);
    {
      Raw raw(dict / "accent.db");
      raw.exec("CREATE TABLE accent (surface TEXT, reading TEXT, accent INTEGER); BEGIN");
      auto* row = raw.prepare("INSERT INTO accent VALUES(?1, ?2, ?3)");
      for (std::size_t i = 0; i < count; ++i) {
        bind_text(row, 1, corpus.words[i].lemma);
        bind_text(row, 2, corpus.words[i].reading);
        sqlite3_bind_int(row, 3, static_cast<int>(i % 4));
        raw.step(row);
      }
      sqlite3_finalize(row);
      raw.exec("COMMIT; CREATE INDEX accent_surface ON accent(surface)");
    }
    {
      Raw raw(dict / "jmdict.db");
      raw.exec(
          "CREATE TABLE entry (seq INTEGER PRIMARY KEY, kana TEXT, common INTEGER, pos TEXT, "
          "brief TEXT, senses TEXT); CREATE TABLE form (key TEXT NOT NULL, seq INTEGER NOT NULL);"
          "BEGIN");
      auto* entry = raw.prepare("INSERT INTO entry VALUES(?1, ?2, 1, '名词', 'gloss', 'gloss')");
      auto* form = raw.prepare("INSERT INTO form VALUES(?1, ?2)");
      for (std::size_t i = 0; i < count; ++i) {
        sqlite3_bind_int64(entry, 1, static_cast<std::int64_t>(i) + 1);
        bind_text(entry, 2, corpus.words[i].reading);
        raw.step(entry);
        bind_text(form, 1, corpus.words[i].lemma);
        sqlite3_bind_int64(form, 2, static_cast<std::int64_t>(i) + 1);
        raw.step(form);
      }
      sqlite3_finalize(entry);
      sqlite3_finalize(form);
      raw.exec("COMMIT; CREATE INDEX form_key ON form(key)");
    }
    {
      Raw raw(dict / "zh-ja.db");
      raw.exec("CREATE TABLE zh (seq INTEGER NOT NULL, gloss TEXT, q REAL); BEGIN");
      auto* row = raw.prepare("INSERT INTO zh VALUES(?1, ?2, 3)");
      for (std::size_t i = 0; i < count; i += 3) {
        for (std::size_t k = i; k < std::min(i + 2, count); ++k) {
          sqlite3_bind_int64(row, 1, static_cast<std::int64_t>(k) + 1);
          bind_text(row, 2, "中文释义");
          raw.step(row);
        }
      }
      sqlite3_finalize(row);
      raw.exec("COMMIT; CREATE INDEX zh_seq ON zh(seq)");
    }
    ::unsetenv("TESSORU_DICT_ZH");
    auto accent = tessoru_accent_jp::AccentDict::open(dict / "accent.db");
    auto jmdict = tessoru_dict_jmdict::JmdictDict::open(dict / "jmdict.db");
    if (!accent || !jmdict || !jmdict->has_chinese()) throw std::runtime_error("dictionaries");
    state->accent->emplace(std::move(*accent));
    state->jmdict->emplace(std::move(*jmdict));
  }
};

// The runtime the command hands to list_vocab.
tessoru_base::TaskRuntime* runtime() {
  return &tessoru_base::TaskRuntime::global();
}

bool ready(benchmark::State& st) {
  if (tessoru_lang_ja::shared() || tessoru_lang_ja::init_shared(kUnidic)) return true;
  st.SkipWithError("Debian UniDic is not installed");
  return false;
}

Fixture& fixture(std::size_t count, int copy = 0);

// One saved word as the anchor reads it: the same columns list_vocab reads, copied out.
struct RawRow {
  std::int64_t id = 0;
  std::string lemma, reading, gloss, tags, example;
  std::optional<std::int64_t> source;
  double ease = 0;
  std::int64_t interval = 0, reps = 0, lapses = 0, due = 0, relearn = 0, learning = 0, updated = 0;
};

std::string column_text(sqlite3_stmt* s, int i) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, i)))
              : std::string();
}

// The anchor of list_vocab: the same rows with their source sentence in one SELECT through the C
// API, on a connection of its own.
class RawList {
 public:
  explicit RawList(const fs::path& db) {
    check(sqlite3_open_v2(db.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), db_);
    check(sqlite3_prepare_v2(
              db_,
              "SELECT id, lemma, reading, gloss, source_id, ease, interval_days, reps, lapses, "
              "due_day, COALESCE(relearn_at_minute, 0), COALESCE(tags, ''), COALESCE(learning, 1), "
              "COALESCE(updated_at, 0), (SELECT c.text FROM clip_source c WHERE c.id = "
              "vocab.source_id) FROM vocab NOT INDEXED WHERE lang = 'ja' ORDER BY id DESC",
              -1, &stmt_, nullptr),
          db_);
  }
  ~RawList() {
    sqlite3_finalize(stmt_);
    sqlite3_close_v2(db_);
  }
  std::vector<RawRow> read() {
    std::vector<RawRow> rows;
    while (sqlite3_step(stmt_) == SQLITE_ROW) {
      RawRow r;
      r.id = sqlite3_column_int64(stmt_, 0);
      r.lemma = column_text(stmt_, 1);
      r.reading = column_text(stmt_, 2);
      r.gloss = column_text(stmt_, 3);
      if (sqlite3_column_type(stmt_, 4) != SQLITE_NULL) r.source = sqlite3_column_int64(stmt_, 4);
      r.ease = sqlite3_column_double(stmt_, 5);
      r.interval = sqlite3_column_int64(stmt_, 6);
      r.reps = sqlite3_column_int64(stmt_, 7);
      r.lapses = sqlite3_column_int64(stmt_, 8);
      r.due = sqlite3_column_int64(stmt_, 9);
      r.relearn = sqlite3_column_int64(stmt_, 10);
      r.tags = column_text(stmt_, 11);
      r.learning = sqlite3_column_int64(stmt_, 12);
      r.updated = sqlite3_column_int64(stmt_, 13);
      r.example = column_text(stmt_, 14);
      rows.push_back(std::move(r));
    }
    sqlite3_reset(stmt_);
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

Fixture& fixture(std::size_t count, int copy) {
  static std::map<std::pair<std::size_t, int>, std::unique_ptr<Fixture>> made;
  auto& f = made[{count, copy}];
  if (!f) f = std::make_unique<Fixture>(count);
  return *f;
}

void BM_Today(benchmark::State& st) {
  if (!ready(st)) return;
  auto& state = *fixture(50'000).state;
  std::size_t due = 0;
  for (auto _ : st) {
    auto t = tessoru::today(state, "ja");
    due = t.due_total;
    benchmark::DoNotOptimize(t);
  }
  st.counters["due"] = static_cast<double>(due);
}
BENCHMARK(BM_Today)->Unit(benchmark::kMillisecond);

// The same with every one of the 50,000 words due.
void BM_TodayAllDue(benchmark::State& st) {
  if (!ready(st)) return;
  auto& f = fixture(50'000, 2);
  static const bool made_due = [&] {
    Raw(f.dir / "tessoru.db")
        .exec("UPDATE vocab SET learning = 1, relearn_at_minute = 0, due_day = " +
              std::to_string(tessoru::today_day() - 1));
    return true;
  }();
  benchmark::DoNotOptimize(made_due);
  std::size_t due = 0;
  for (auto _ : st) {
    auto t = tessoru::today(*f.state, "ja");
    due = t.due_total;
    benchmark::DoNotOptimize(t);
  }
  st.counters["due"] = static_cast<double>(due);
}
BENCHMARK(BM_TodayAllDue)->Unit(benchmark::kMillisecond);

// The anchor of today: the same command and limit over a store without words.
void BM_TodayEmptyStore(benchmark::State& st) {
  if (!ready(st)) return;
  static const auto empty = [] {
    const auto dir = fixture(50'000).dir / "empty-today";
    fs::create_directories(dir);
    auto opened = tessoru_store::SqliteStore::open(dir / "tessoru.db");
    if (!opened) throw std::runtime_error("store");
    auto state = std::make_shared<tessoru::AppState>();
    state->store = std::shared_ptr<tessoru_store::SqliteStore>(std::move(*opened));
    state->data_root = dir;
    state->store->set_pref("daily_review_limit", "50");
    return state;
  }();
  for (auto _ : st) benchmark::DoNotOptimize(tessoru::today(*empty, "ja"));
}
BENCHMARK(BM_TodayEmptyStore)->Unit(benchmark::kMillisecond);

void BM_Stats(benchmark::State& st) {
  if (!ready(st)) return;
  auto& state = *fixture(50'000).state;
  for (auto _ : st) benchmark::DoNotOptimize(tessoru::stats(state, "ja"));
}
BENCHMARK(BM_Stats)->Unit(benchmark::kMillisecond);

// Deletes the kept dictionary fields of a data root, as on a machine that never listed its words.
void forget_kept_fields(const fs::path& dir) {
  std::error_code ec;
  for (const char* side : {"", "-wal", "-shm"}) {
    fs::remove(dir / (std::string(tessoru::kWordFieldsFile) + side), ec);
  }
}

// The first list of a run: the fields of every word are kept in the file beside the store from an
// earlier run. Two data roots of the same size take turns, so that no call finds the fields of the
// one before in memory.
void BM_ListVocabAfterRestart(benchmark::State& st) {
  if (!ready(st)) return;
  const auto count = static_cast<std::size_t>(st.range(0));
  tessoru::AppState* states[] = {fixture(count, 0).state.get(), fixture(count, 1).state.get()};
  for (auto* state : states)
    benchmark::DoNotOptimize(tessoru::list_vocab(*state, "ja", {}, runtime()));
  std::size_t turn = 0;
  for (auto _ : st)
    benchmark::DoNotOptimize(tessoru::list_vocab(*states[turn++ % 2], "ja", {}, runtime()));
  st.SetComplexityN(st.range(0));
  st.counters["per_word_us"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListVocabAfterRestart)
    ->Arg(12'500)
    ->Arg(25'000)
    ->Arg(50'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The first list ever (after an import of the whole list, say): every word is looked up in the
// analyser and both dictionaries, and the fields are written beside the store. Before each call a
// one-word root is listed, so that the fields kept in memory are never those of the listed root.
void BM_ListVocabFirstEver(benchmark::State& st) {
  if (!ready(st)) return;
  const auto count = static_cast<std::size_t>(st.range(0));
  auto& elsewhere = *fixture(1).state;
  auto& root = fixture(count, 0);
  for (auto _ : st) {
    st.PauseTiming();
    benchmark::DoNotOptimize(tessoru::list_vocab(elsewhere, "ja", {}, runtime()));
    forget_kept_fields(root.dir);
    st.ResumeTiming();
    benchmark::DoNotOptimize(tessoru::list_vocab(*root.state, "ja", {}, runtime()));
  }
  st.SetComplexityN(st.range(0));
  st.counters["per_word_us"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListVocabFirstEver)
    ->Arg(12'500)
    ->Arg(25'000)
    ->Arg(50'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The page's usual call: the list asked for again after a change, with the same dictionaries.
void BM_ListVocabAgain(benchmark::State& st) {
  if (!ready(st)) return;
  const auto count = static_cast<std::size_t>(st.range(0));
  auto& state = *fixture(count).state;
  benchmark::DoNotOptimize(tessoru::list_vocab(state, "ja", {}, runtime()));
  for (auto _ : st) benchmark::DoNotOptimize(tessoru::list_vocab(state, "ja", {}, runtime()));
  st.SetComplexityN(st.range(0));
  st.counters["per_word_us"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListVocabAgain)
    ->Arg(12'500)
    ->Arg(25'000)
    ->Arg(50'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The anchor of both list_vocab benchmarks: the same rows read raw.
void BM_ListVocabRawAnchor(benchmark::State& st) {
  if (!ready(st)) return;
  const auto count = static_cast<std::size_t>(st.range(0));
  RawList raw(fixture(count).dir / "tessoru.db");
  for (auto _ : st) benchmark::DoNotOptimize(raw.read());
  st.SetComplexityN(st.range(0));
}
BENCHMARK(BM_ListVocabRawAnchor)
    ->Arg(12'500)
    ->Arg(25'000)
    ->Arg(50'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Benchmark sentences of 20 to 60 characters, the length the learner reads one at a time.
const std::vector<std::string>& analyze_sentences() {
  static const std::vector<std::string> picked = [] {
    std::vector<std::string> out;
    for (const auto& s : Corpus::get(12'500).sentences) {
      const auto n = tessoru_base::unicode::char_count(s);
      if (n >= 20 && n <= 60) out.push_back(s);
      if (out.size() == 64) break;
    }
    return out;
  }();
  return picked;
}

// analyze through the router as the page calls it, at a word-list size of 0 to 50,000. Every size
// has the same dictionaries (those of the 50,000-word fixture), so that only the saved list varies.
void BM_Analyze(benchmark::State& st) {
  if (!ready(st)) return;
  const auto count = static_cast<std::size_t>(st.range(0));
  static std::map<std::size_t, std::unique_ptr<tessoru::StateRegistry>> registries;
  auto& states = registries[count];
  if (!states) {
    auto& dictionaries = *fixture(50'000).state;
    auto state = std::make_shared<tessoru::AppState>();
    state->accent = dictionaries.accent;
    state->jmdict = dictionaries.jmdict;
    if (count == 0) {
      const auto dir = fixture(50'000).dir / "empty";
      fs::create_directories(dir);
      auto opened = tessoru_store::SqliteStore::open(dir / "tessoru.db");
      if (!opened) throw std::runtime_error("store");
      state->store = std::shared_ptr<tessoru_store::SqliteStore>(std::move(*opened));
    } else {
      state->store = fixture(count).state->store;
      state->data_root = fixture(count).dir;
    }
    states = std::make_unique<tessoru::StateRegistry>();
    states->publish(std::move(state));
  }
  tessoru::Router router({states.get(), std::make_shared<tessoru::HeadlessApp>("0"), nullptr, {}});
  const auto& sentences = analyze_sentences();
  std::size_t i = 0, bytes = 0;
  const auto route = [&] {
    tessoru_base::ipc::Call call;
    call.name = "analyze";
    tessoru_base::json::Writer w;
    w.begin_object();
    w.field("text", sentences[i++ % sentences.size()]);
    w.field("lang", "ja");
    w.end_object();
    call.body = w.take();
    call.reply = std::make_shared<tessoru_base::ipc::Reply>(
        [&bytes](tessoru_base::ipc::Answer a) { bytes += a.data.size(); });
    router.route(std::move(call));
  };
  // Every sentence once before timing: the first calls fill the dictionaries' page caches.
  for (std::size_t k = 0; k < sentences.size(); ++k) route();
  for (auto _ : st) route();
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_Analyze)
    ->Arg(0)
    ->Arg(12'500)
    ->Arg(25'000)
    ->Arg(50'000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// analyze right after a first list of 50,000 words (every word looked up, the analyser's pages
// that list pulled in given back), beside the same calls with no list before them. Each iteration
// times the 64 sentences twice in turn, quietly and then right after a list, so that the two figures
// meet the same state of the machine; `ratio` is the median of the iterations' ratios, and the
// `*_faults` counters the minor page faults of each pass (the pages the analyses fetch again).
void BM_AnalyzeAfterFirstList(benchmark::State& st) {
  if (!ready(st)) return;
  auto& root = fixture(50'000);
  auto& elsewhere = *fixture(1).state;
  static tessoru::StateRegistry states;
  static const bool published = [&] {
    states.publish(root.state);
    return true;
  }();
  benchmark::DoNotOptimize(published);
  tessoru::Router router({&states, std::make_shared<tessoru::HeadlessApp>("0"), nullptr, {}});
  const auto& sentences = analyze_sentences();
  std::size_t bytes = 0;
  const auto route = [&](const std::string& text) {
    tessoru_base::ipc::Call call;
    call.name = "analyze";
    tessoru_base::json::Writer w;
    w.begin_object();
    w.field("text", text);
    w.field("lang", "ja");
    w.end_object();
    call.body = w.take();
    call.reply = std::make_shared<tessoru_base::ipc::Reply>(
        [&bytes](tessoru_base::ipc::Answer a) { bytes += a.data.size(); });
    router.route(std::move(call));
  };
  const auto minor_faults = [] {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_minflt);
  };
  // One timed pass over the sentences: its seconds, and its faults added to `faults`.
  const auto pass = [&](double& faults) {
    const double before = minor_faults();
    const auto start = std::chrono::steady_clock::now();
    for (const auto& s : sentences) route(s);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    faults += minor_faults() - before;
    return took.count();
  };
  for (const auto& s : sentences) route(s);
  std::vector<double> ratios;
  double quiet_total = 0, after_total = 0, quiet_faults = 0, after_faults = 0;
  for (auto _ : st) {
    const double quiet = pass(quiet_faults);
    benchmark::DoNotOptimize(tessoru::list_vocab(elsewhere, "ja", {}, runtime()));
    forget_kept_fields(root.dir);
    benchmark::DoNotOptimize(tessoru::list_vocab(*root.state, "ja", {}, runtime()));
    const double after = pass(after_faults);
    st.SetIterationTime(after);
    quiet_total += quiet;
    after_total += after;
    ratios.push_back(after / quiet);
  }
  benchmark::DoNotOptimize(bytes);
  std::sort(ratios.begin(), ratios.end());
  const auto n = static_cast<double>(ratios.size());
  const double per_pass = static_cast<double>(sentences.size()) * n;
  st.counters["quiet_us"] = quiet_total / per_pass * 1e6;
  st.counters["after_us"] = after_total / per_pass * 1e6;
  st.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  st.counters["quiet_faults"] = quiet_faults / n;
  st.counters["after_faults"] = after_faults / n;
}
BENCHMARK(BM_AnalyzeAfterFirstList)->Iterations(12)->UseManualTime()->Unit(benchmark::kMillisecond);

// The anchor of analyze: the same sentences tokenized, with one indexed look-up of each token's
// lemma in the 50,000-word store through the C API.
void BM_AnalyzeAnchor(benchmark::State& st) {
  if (!ready(st)) return;
  sqlite3* db = nullptr;
  check(sqlite3_open_v2((fixture(50'000).dir / "tessoru.db").c_str(), &db, SQLITE_OPEN_READONLY,
                        nullptr),
        db);
  sqlite3_stmt* find = nullptr;
  check(sqlite3_prepare_v2(db,
                           "SELECT id, gloss, reps, interval_days FROM vocab WHERE lang = 'ja' AND "
                           "lemma = ?1",
                           -1, &find, nullptr),
        db);
  const auto* ja = tessoru_lang_ja::shared();
  const auto& sentences = analyze_sentences();
  std::size_t i = 0, found = 0;
  const auto once = [&] {
    for (const auto& t : ja->tokenize(sentences[i++ % sentences.size()])) {
      bind_text(find, 1, t.lemma);
      while (sqlite3_step(find) == SQLITE_ROW) found += column_text(find, 1).size() + 1;
      sqlite3_reset(find);
    }
  };
  for (std::size_t k = 0; k < sentences.size(); ++k) once();
  for (auto _ : st) once();
  benchmark::DoNotOptimize(found);
  sqlite3_finalize(find);
  sqlite3_close_v2(db);
}
BENCHMARK(BM_AnalyzeAnchor)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The store's read of every word, which list_vocab and stats both start from.
void BM_StoreAll(benchmark::State& st) {
  if (!ready(st)) return;
  auto& store = *fixture(50'000).state->store;
  for (auto _ : st) benchmark::DoNotOptimize(store.all(tessoru_core::lang::Lang::ja));
}
BENCHMARK(BM_StoreAll)->Unit(benchmark::kMillisecond);

// The JSON answer of the same 50,000 rows, as the page receives it.
void BM_ListVocabAnswer(benchmark::State& st) {
  if (!ready(st)) return;
  auto& state = *fixture(50'000).state;
  const auto rows = tessoru::list_vocab(state, "ja");
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto text = tessoru_base::json::to_json(rows);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  st.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListVocabAnswer)->Unit(benchmark::kMillisecond);

}  // namespace
