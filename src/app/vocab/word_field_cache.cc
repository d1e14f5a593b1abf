#include "app/vocab/word_field_cache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "accent/accent_dict.h"
#include "app/state/app_state.h"
#include "base/task_runtime.h"
#include "base/unicode.h"
#include "core/drill_text.h"
#include "core/lang_code.h"
#include "jmdict/jmdict_dict.h"
#include "lang-ja/shared.h"
#include "store/sqlite_store.h"
#include "store/word_fields.h"

namespace tessoru {
namespace {

namespace unicode = tessoru_base::unicode;
using tessoru_core::drill_text::looks_like_sentence;
using tessoru_store::FieldSource;
using tessoru_store::kFieldSources;
using tessoru_store::source_bit;
using tessoru_store::StoredFields;
using tessoru_store::WordFieldsFile;

constexpr std::uint8_t kPosBit = source_bit(FieldSource::analyser);
constexpr std::uint8_t kAccentBit = source_bit(FieldSource::accent);
constexpr std::uint8_t kZhBit = source_bit(FieldSource::gloss);

// Terms per slice of the analyser's pass, the most slices, and the pass length after which the
// analyser's dictionary pages are given back.
constexpr std::size_t kSliceWords = 2'000;
constexpr std::size_t kMaxSlices = 4;
// The most parts of a dictionary pass.
constexpr std::size_t kMaxParts = 3;
constexpr std::size_t kReleaseWords = 1'000;
// The rows a part of a pass takes at a time.
constexpr std::size_t kRunRows = 256;

struct DictFields {
  StoredFields kept;
  std::uint64_t pass = 0;  // the last list that had the word
  bool dirty = false;      // changed since the file was written
};

// The sources present now, and the key of each: its stamp, or its address when it has none (its
// fields then hold for this run only).
struct Sources {
  const tessoru_lang_ja::JapaneseProvider* analyser = nullptr;
  std::shared_ptr<tessoru_accent_jp::AccentDict> accent;
  std::shared_ptr<tessoru_dict_jmdict::JmdictDict> jmdict;
  std::array<std::optional<std::string>, kFieldSources> keys;
  std::uint8_t bits = 0;
};

// The fields of one store's last list, by word id. The cache holds the dictionaries whose address
// may be a key, so that no other object can take their address.
struct FieldCache {
  std::weak_ptr<tessoru_store::SqliteStore> store;
  std::optional<WordFieldsFile> file;
  std::optional<std::string> read_lang;  // the language whose kept words were read
  std::array<std::string, kFieldSources> sources;
  std::shared_ptr<tessoru_accent_jp::AccentDict> accent;
  std::shared_ptr<tessoru_dict_jmdict::JmdictDict> jmdict;
  std::unordered_map<std::int64_t, DictFields> terms;
  std::uint64_t pass = 0;
  // Second connections to the dictionaries above, made for the first long pass and kept with
  // them, so that their page caches stay filled for the next.
  std::vector<tessoru_accent_jp::AccentDict> accent_sides;
  std::vector<tessoru_dict_jmdict::JmdictDict> jmdict_sides;
};

// The cache between lists, and the hand-back of a long list's write still under way (see
// `finish`). Never destroyed: such a write may still run on the runtime's pool at exit.
std::mutex& field_cache_mutex = *new std::mutex;
FieldCache& field_cache = *new FieldCache;
std::shared_future<void>& field_cache_back = *new std::shared_future<void>;

// The cache, once a write still under way has handed it back.
FieldCache take_cache() {
  std::shared_future<void> back;
  {
    std::lock_guard lock(field_cache_mutex);
    back = field_cache_back;
  }
  if (back.valid()) back.wait();
  std::lock_guard lock(field_cache_mutex);
  return std::move(field_cache);
}

void hand_back(FieldCache&& cache) {
  std::lock_guard lock(field_cache_mutex);
  field_cache = std::move(cache);
}

bool persistent(std::string_view key) {
  return !key.empty() && key.front() != '@';
}

std::string key_of(const std::string& stamp, const void* address) {
  if (!stamp.empty()) return stamp;
  return "@" + std::to_string(reinterpret_cast<std::uintptr_t>(address));
}

Sources present_sources(AppState& state) {
  Sources s;
  s.analyser = tessoru_lang_ja::shared();
  s.accent = state.accent ? state.accent->shared() : nullptr;
  s.jmdict = state.jmdict ? state.jmdict->shared() : nullptr;
  if (s.analyser) s.keys[0] = key_of(s.analyser->stamp(), s.analyser);
  if (s.accent) s.keys[1] = key_of(s.accent->stamp(), s.accent.get());
  if (s.jmdict) s.keys[2] = key_of(s.jmdict->stamp(), s.jmdict.get());
  for (std::size_t k = 0; k < kFieldSources; ++k) {
    if (s.keys[k]) s.bits |= source_bit(static_cast<FieldSource>(k));
  }
  return s;
}

void forget(StoredFields& f, std::uint8_t bits) {
  if (bits & kPosBit) f.pos.clear();
  if (bits & kAccentBit) f.accent.reset();
  if (bits & kZhBit) f.zh.reset();
  f.known &= static_cast<std::uint8_t>(~bits);
}

// A cache of another store starts again, from the file beside this one.
void attach(FieldCache& cache, AppState& state) {
  const bool same =
      !cache.store.owner_before(state.store) && !state.store.owner_before(cache.store);
  if (same && !cache.store.expired()) return;
  cache = FieldCache{};
  cache.store = state.store;
  if (state.data_root.empty()) return;
  if (auto file = WordFieldsFile::open(state.data_root / kWordFieldsFile)) {
    cache.sources = file->stamps();
    cache.file = std::move(*file);
  }
}

// The kept words of the language; the words of another language leave the cache.
void read_kept(FieldCache& cache, std::string_view lang, std::size_t listed) {
  if (cache.read_lang == lang) return;
  cache.terms.clear();
  cache.read_lang = std::string(lang);
  if (!cache.file) return;
  cache.terms.reserve(listed);
  cache.file->for_each(lang, [&](StoredFields& row) {
    cache.terms.try_emplace(row.id).first->second.kept = std::move(row);
  });
}

// Fields found under another source than the present one are forgotten, here and in the file.
void match_sources(FieldCache& cache, const Sources& now) {
  for (std::size_t k = 0; k < kFieldSources; ++k) {
    if (!now.keys[k] || *now.keys[k] == cache.sources[k]) continue;
    const auto source = static_cast<FieldSource>(k);
    for (auto& [id, f] : cache.terms) forget(f.kept, source_bit(source));
    cache.sources[k] = *now.keys[k];
    // A file that cannot follow would hand these fields out under the old stamp later.
    if (cache.file && !cache.file->restamp(source, persistent(cache.sources[k])
                                                       ? std::string_view(cache.sources[k])
                                                       : std::string_view()))
      cache.file.reset();
  }
}

// The rows whose fields of each source are to be looked up.
struct Wanted {
  std::vector<std::size_t> pos, accent, zh;
};

// Runs `pass` on the pool when there is one, else here; `done` tells whether it ended normally.
class Passes {
 public:
  explicit Passes(tessoru_base::TaskRuntime* runtime) : runtime_(runtime) {}
  template <class F>
  void start(bool& done, F pass) {
    auto wrapped = [&done, pass] {
      pass();
      done = true;
    };
    if (runtime_ != nullptr) {
      try {
        running_.push_back(runtime_->run_blocking(wrapped));
        return;
      } catch (...) {
      }
    }
    try {
      wrapped();
    } catch (...) {
    }
  }
  // The pool's passes write into the caller's fields: they are waited for whatever happened.
  void wait() {
    for (auto& f : running_) {
      try {
        f.get();
      } catch (...) {
      }
    }
    running_.clear();
  }
  ~Passes() { wait(); }

 private:
  tessoru_base::TaskRuntime* runtime_;
  std::vector<std::future<void>> running_;
};

// The parts of a long accent and gloss pass (a gloss costs half as much again as an accent); the
// analyser's slices take the threads left.
struct PassParts {
  std::size_t accent = 1, gloss = 1;
};
PassParts pass_parts() {
  const std::size_t threads = std::thread::hardware_concurrency();
  if (threads >= 8) return {2, 3};
  if (threads >= 6) return {2, 2};
  return {};
}

// Connections of `dict` beside its own until there are `parts` in all (fewer when a file cannot be
// opened again).
template <class Dict>
void add_sides(std::vector<Dict>& sides, const Dict& dict, std::size_t parts) {
  while (sides.size() + 1 < parts) {
    auto another = dict.reopen();
    if (!another) return;
    sides.push_back(std::move(*another));
  }
}

// The connections each dictionary pass runs on, one part each, the dictionary's own first; a
// long pass has more than one (see `pass_parts`).
struct Connections {
  std::vector<const tessoru_accent_jp::AccentDict*> accent;
  std::vector<const tessoru_dict_jmdict::JmdictDict*> jmdict;
};

// Each source in one pass over its rows, a long dictionary pass in parts on connections of its
// own: the analyser and each connection serialise their own queries, so the parts of the
// dictionary passes and slices of the analyser's pass run side by side. A pass that failed leaves
// its fields unknown, to be looked up by a later list. A long pass answers the analyser's pages
// held before it, for `give_back_pages`.
std::optional<tessoru_lang_ja::JapaneseProvider::PageMark> look_up(
    const std::vector<VocabRowDto>& rows, const std::vector<DictFields*>& at, const Wanted& wanted,
    const Sources& src, const Connections& conns, tessoru_base::TaskRuntime* runtime) {
  std::optional<tessoru_lang_ja::JapaneseProvider::PageMark> held;
  if (wanted.pos.size() >= kReleaseWords) held = src.analyser->held_pages();
  std::array<bool, kMaxParts> accent_done{}, zh_done{};
  const std::size_t accent_parts = std::max<std::size_t>(1, conns.accent.size());
  const std::size_t zh_parts = std::max<std::size_t>(1, conns.jmdict.size());
  std::size_t slices = 1;
  if (runtime != nullptr && wanted.pos.size() >= kSliceWords) {
    // The threads the dictionary parts leave.
    const std::size_t threads = std::thread::hardware_concurrency();
    const std::size_t parts = accent_parts + zh_parts;
    slices = std::clamp<std::size_t>(threads > parts ? threads - parts : 1, 1, kMaxSlices);
    slices = std::min(slices, wanted.pos.size() / kSliceWords);
  }
  std::array<bool, kMaxSlices> pos_done{};
  // The parts of a pass take the next run of its rows until none is left: words differ in cost
  // and connections in their caches, so equal shares would leave one part running alone.
  std::atomic<std::size_t> next_pos{0}, next_accent{0}, next_zh{0};
  const auto take = [](std::atomic<std::size_t>& next, std::size_t size, auto&& pass) {
    for (;;) {
      const std::size_t from = next.fetch_add(kRunRows, std::memory_order_relaxed);
      if (from >= size) return;
      pass(from, std::min(size, from + kRunRows));
    }
  };
  const auto pos_slice = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      auto& f = at[wanted.pos[k]]->kept;
      auto pos = src.analyser->pos(rows[wanted.pos[k]].term);
      f.pos = pos ? std::string(pos_name(*pos)) : std::string();
    }
  };
  const auto pos_part = [&] { take(next_pos, wanted.pos.size(), pos_slice); };
  {
    Passes passes(runtime);
    const auto accent_pass = [&](const tessoru_accent_jp::AccentDict* dict, std::size_t from,
                                 std::size_t to) {
      for (std::size_t k = from; k < to; ++k) {
        const auto i = wanted.accent[k];
        const auto& row = rows[i];
        auto kernel = dict->accent(row.term, unicode::kata_to_hira(row.reading));
        at[i]->kept.accent.reset();
        if (kernel) at[i]->kept.accent = tessoru_accent_jp::kernel_u8(*kernel);
      }
    };
    const auto zh_pass = [&](const tessoru_dict_jmdict::JmdictDict* dict, std::size_t from,
                             std::size_t to) {
      for (std::size_t k = from; k < to; ++k) {
        const auto i = wanted.zh[k];
        const auto& row = rows[i];
        at[i]->kept.zh.reset();
        if (row.kind != "sentence") at[i]->kept.zh = dict->zh_gloss(row.term, row.reading);
      }
    };
    if (!wanted.accent.empty()) {
      for (std::size_t p = 0; p < accent_parts; ++p) {
        passes.start(accent_done[p], [&, p] {
          take(next_accent, wanted.accent.size(), [&](std::size_t from, std::size_t to) {
            accent_pass(conns.accent[p], from, to);
          });
        });
      }
    }
    if (!wanted.zh.empty()) {
      for (std::size_t p = 0; p < zh_parts; ++p) {
        passes.start(zh_done[p], [&, p] {
          take(next_zh, wanted.zh.size(),
               [&](std::size_t from, std::size_t to) { zh_pass(conns.jmdict[p], from, to); });
        });
      }
    }
    // The pool runs all slices but the first, this thread the first.
    for (std::size_t s = 1; s < slices; ++s) passes.start(pos_done[s], pos_part);
    if (!wanted.pos.empty()) {
      try {
        pos_part();
        pos_done[0] = true;
      } catch (...) {
      }
    }
  }
  const auto mark = [&](const std::vector<std::size_t>& list, std::uint8_t bit) {
    for (const auto i : list) {
      at[i]->kept.known |= bit;
      at[i]->dirty = true;
    }
  };
  if (std::all_of(pos_done.begin(), pos_done.begin() + static_cast<std::ptrdiff_t>(slices),
                  [](bool d) { return d; }))
    mark(wanted.pos, kPosBit);
  const auto all_done = [](const auto& done, std::size_t n) {
    return std::all_of(done.begin(), done.begin() + static_cast<std::ptrdiff_t>(n),
                       [](bool d) { return d; });
  };
  if (all_done(accent_done, accent_parts)) mark(wanted.accent, kAccentBit);
  if (all_done(zh_done, zh_parts)) mark(wanted.zh, kZhBit);
  return held;
}

// A long pass pulled much of the analyser's dictionary into this process; the words it found are
// kept, so those pages are not needed again soon. The pages held before it are those of the
// analyses the learner makes, which would otherwise fetch them again. With a runtime they are
// given back on its blocking pool while `meanwhile` runs here; either way before this returns.
template <class F>
void give_back_pages(const tessoru_lang_ja::JapaneseProvider* analyser,
                     const std::optional<tessoru_lang_ja::JapaneseProvider::PageMark>& held,
                     tessoru_base::TaskRuntime* runtime, F meanwhile) {
  if (!held || analyser == nullptr) return meanwhile();
  std::future<void> given;
  if (runtime != nullptr) {
    try {
      given = runtime->run_blocking([&] { analyser->release_pages(*held); });
    } catch (...) {
    }
  }
  if (!given.valid()) analyser->release_pages(*held);
  // The pool's task reads `held`: it is waited for whatever happens here.
  try {
    meanwhile();
  } catch (...) {
    if (given.valid()) given.wait();
    throw;
  }
  if (given.valid()) given.wait();
}

// Words changed since the file was written go to it, with the fields of the sources that have a
// stamp; words no longer listed leave it.
void write_kept(FieldCache& cache, std::string_view lang, const std::vector<DictFields*>& at,
                const std::vector<std::int64_t>& gone) {
  if (!cache.file) return;
  std::uint8_t keep = 0;
  for (std::size_t k = 0; k < kFieldSources; ++k) {
    if (persistent(cache.sources[k])) keep |= source_bit(static_cast<FieldSource>(k));
  }
  // The rows are written from where they are kept, by ascending id: each then goes in at the end
  // of the table when the file starts empty (the list runs newest first).
  std::vector<const StoredFields*> changed;
  for (auto it = at.rbegin(); it != at.rend(); ++it) {
    if ((*it)->dirty) changed.push_back(&(*it)->kept);
  }
  std::sort(changed.begin(), changed.end(),
            [](const StoredFields* a, const StoredFields* b) { return a->id < b->id; });
  if (changed.empty() && gone.empty()) return;
  // Not written: the words stay marked and are written with a later list.
  if (!cache.file->write(lang, changed, keep, gone)) return;
  for (auto* f : at) f->dirty = false;
}

// What is left of a list once its rows are filled: the changed fields written, then the cache
// handed back for the next list. When many fields changed this runs on the runtime's blocking
// pool, so that the list answers without waiting for the write; the next list waits for it
// instead (`take_cache`).
struct Finish {
  FieldCache cache;
  std::vector<DictFields*> at;  // into `cache.terms`, whose nodes stay where they are
  std::vector<std::int64_t> gone;
  std::string_view lang;

  void run() {
    try {
      write_kept(cache, lang, at, gone);
    } catch (...) {
      // Not written: the words stay marked and are written with a later list.
    }
    at.clear();
    hand_back(std::move(cache));
  }
};

void finish(std::shared_ptr<Finish> job, tessoru_base::TaskRuntime* runtime) {
  const auto changed =
      std::count_if(job->at.begin(), job->at.end(), [](const DictFields* f) { return f->dirty; });
  if (runtime != nullptr && changed >= static_cast<std::ptrdiff_t>(kReleaseWords)) {
    try {
      std::lock_guard lock(field_cache_mutex);
      field_cache_back = runtime->run_blocking([job] { job->run(); }).share();
      return;
    } catch (...) {
      // No pool to be had: finished here.
    }
  }
  job->run();
}

}  // namespace

void fill_dict_fields(AppState& state, std::string_view lang, std::vector<VocabRowDto>& rows,
                      tessoru_base::TaskRuntime* runtime) {
  if (!state.store) return;
  const auto lang_code = tessoru_core::lang::lang_text(tessoru_core::lang::lang_from_code(lang));
  FieldCache cache = take_cache();
  const auto now = present_sources(state);
  attach(cache, state);
  read_kept(cache, lang_code, rows.size());
  match_sources(cache, now);
  if (now.accent && now.accent != cache.accent) {
    cache.accent = now.accent;
    cache.accent_sides.clear();
  }
  if (now.jmdict && now.jmdict != cache.jmdict) {
    cache.jmdict = now.jmdict;
    cache.jmdict_sides.clear();
  }
  const std::uint64_t pass = ++cache.pass;

  // Kept fields of the same lemma and reading stay; the missing ones of present sources are
  // looked up.
  cache.terms.reserve(rows.size());
  std::vector<DictFields*> at(rows.size(), nullptr);
  Wanted wanted;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    auto& f = cache.terms[row.id];
    at[i] = &f;
    f.pass = pass;
    if (f.kept.id != row.id || f.kept.lemma != row.term || f.kept.reading != row.reading) {
      f.kept = StoredFields{};
      f.kept.id = row.id;
      f.kept.lemma = row.term;
      f.kept.reading = row.reading;
      f.dirty = true;
    }
    const auto missing = static_cast<std::uint8_t>(now.bits & ~f.kept.known);
    if (missing & kPosBit) {
      // A term that reads as a sentence is listed as one whatever else is known of it, and a
      // sentence shows no part of speech: it is not analysed (the longest terms of a list).
      if (looks_like_sentence(row.term)) {
        f.kept.pos.clear();
        f.kept.known |= kPosBit;
        f.dirty = true;
      } else {
        wanted.pos.push_back(i);
      }
    }
    if (missing & kAccentBit) wanted.accent.push_back(i);
    if (missing & kZhBit) wanted.zh.push_back(i);
  }
  std::vector<std::int64_t> gone;
  std::erase_if(cache.terms, [&](const auto& entry) {
    if (entry.second.pass == pass) return false;
    gone.push_back(entry.first);
    return true;
  });
  // A long dictionary pass shares its look-ups with more connections, made once and kept.
  Connections conns;
  if (now.accent) conns.accent.push_back(now.accent.get());
  if (now.jmdict) conns.jmdict.push_back(now.jmdict.get());
  if (runtime != nullptr) {
    const auto parts = pass_parts();
    if (now.accent && wanted.accent.size() >= 2 * kSliceWords) {
      add_sides(cache.accent_sides, *now.accent, parts.accent);
      for (const auto& d : cache.accent_sides) conns.accent.push_back(&d);
    }
    if (now.jmdict && wanted.zh.size() >= 2 * kSliceWords) {
      add_sides(cache.jmdict_sides, *now.jmdict, parts.gloss);
      for (const auto& d : cache.jmdict_sides) conns.jmdict.push_back(&d);
    }
  }
  const auto held = look_up(rows, at, wanted, now, conns, runtime);
  // The rows are filled while the analyser's pages are given back.
  give_back_pages(now.analyser, held, runtime, [&] {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& f = at[i]->kept;
      const auto shown = static_cast<std::uint8_t>(now.bits & f.known);
      // A sentence has no part of speech (its first word's would be shown as the sentence's).
      if ((shown & kPosBit) && rows[i].kind != "sentence") rows[i].pos = f.pos;
      if (shown & kAccentBit) rows[i].accent = f.accent;
      if (shown & kZhBit) rows[i].zh = f.zh;
    }
  });

  auto job = std::make_shared<Finish>();
  job->cache = std::move(cache);
  job->at = std::move(at);
  job->gone = std::move(gone);
  job->lang = lang_code;
  finish(std::move(job), runtime);
}

}  // namespace tessoru
