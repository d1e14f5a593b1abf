/*
 * Moves vocabulary in and out of the program as JSON or delimited text, and saves an export or a
 * learning backup to a file the user picks. An import runs in stages: the text becomes rows, blank
 * and repeated lemmas are dropped, missing readings are worked out by the analyser, possibly on
 * several threads, and one store transaction writes the result. The JSON form uses the same keys
 * both ways, so an export can be read back with its review cards, tags and learning flags. The
 * delimited forms carry only lemma, reading and gloss.
 */
#include "app/vocab/vocab_io_commands.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <future>
#include <limits>
#include <sstream>
#include <unordered_set>

#include <fmt/format.h>

#include "app/state/app_state.h"
#include "app/vocab/vocab_commands.h"
#include "app/window/window_shell.h"
#include "base/cpus.h"
#include "base/json_reader.h"
#include "base/replace_file.h"
#include "base/task_runtime.h"
#include "base/unicode.h"
#include "core/clock.h"
#include "core/kana.h"
#include "core/vocab_exchange.h"
#include "lang-ja/features.h"
#include "lang-ja/shared.h"
#include "shell/dialogs.h"
#include "store/backup.h"
#include "store/sqlite_store.h"

namespace tessoru {
namespace {

using tessoru_base::json::Dom;
using tessoru_core::portable::PortableVocab;
using tessoru_core::vocab::VocabItem;

// ---- JSON import records ----

// The record's keys in field order, which is also the order of the positional form.
enum Key : std::size_t {
  // These values index kFieldKeys and are also the positions in an array record, so a key inserted
  // in the middle would change the meaning of existing positional data.
  kLemma,
  kReading,
  kGloss,
  kReps,
  kDueDay,
  kInterval,
  kEase,
  kLapses,
  kRelearn,
  kTags,
  kLearning
};
// Must stay in step with Key: read_record uses the index of a name here as the key it passes to
// read_member.
constexpr std::array<std::string_view, 11> kFieldKeys = {
    "lemma",  "reading",           "gloss", "reps",     "due_day", "interval_days", "ease",
    "lapses", "relearn_at_minute", "tags",  "learning",
};

// Null succeeds and leaves the value unset, as if the member were absent. A negative number, a
// fraction or anything above 4294967295 makes the record invalid.
bool read_u32(const Dom& v, std::optional<std::uint32_t>& out) {
  if (v.is_null()) return true;
  if (!v.is_number_unsigned()) return false;
  const auto n = v.get<std::uint64_t>();
  if (n > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(n);
  return true;
}

bool read_i64(const Dom& v, std::optional<std::int64_t>& out) {
  if (v.is_null()) return true;
  // Values held as signed fit as they are. Those held as unsigned need the range check below,
  // because their upper half does not fit in 64 signed bits.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<std::int64_t>();
    return true;
  }
  if (!v.is_number_unsigned()) return false;
  const auto n = v.get<std::uint64_t>();
  if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  out = static_cast<std::int64_t>(n);
  return true;
}

bool read_ease(const Dom& v, std::optional<float>& out) {
  if (v.is_null()) return true;
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  constexpr double kMax = std::numeric_limits<float>::max();
  // Converting a double outside the float range is undefined in C++, so such values become
  // infinity by hand. 1e39, for example, becomes infinity here, and into_row later replaces it
  // with 2.5.
  out = d > kMax    ? std::numeric_limits<float>::infinity()
        : d < -kMax ? -std::numeric_limits<float>::infinity()
                    : static_cast<float>(d);
  return true;
}

// Text members: null or another type makes the record invalid.
bool read_text(const Dom& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get_ref<const std::string&>();
  return true;
}

// Returns false when the value has the wrong type or range, which invalidates the whole record.
// Members other than the three texts accept null and stay unset.
bool read_member(std::size_t key, const Dom& v, ImportJson& r) {
  switch (key) {
    case kLemma:
      return read_text(v, r.lemma);
    case kReading:
      return read_text(v, r.reading);
    case kGloss:
      return read_text(v, r.gloss);
    case kReps:
      return read_u32(v, r.reps);
    case kDueDay:
      return read_i64(v, r.due_day);
    case kInterval:
      return read_u32(v, r.interval_days);
    case kEase:
      return read_ease(v, r.ease);
    case kLapses:
      return read_u32(v, r.lapses);
    case kRelearn:
      return read_i64(v, r.relearn_at_minute);
    case kTags: {
      if (v.is_null()) return true;
      if (!v.is_array()) return false;
      // Collected aside so that the record receives the tags only when every element is a string.
      // An empty array still sets the member, unlike null, and so leads to an empty tag string on
      // import.
      std::vector<std::string> tags;
      for (const auto& t : v) {
        if (!t.is_string()) return false;
        tags.push_back(t.get<std::string>());
      }
      r.tags = std::move(tags);
      return true;
    }
    case kLearning:
      if (v.is_null()) return true;
      if (!v.is_boolean()) return false;
      r.learning = v.get<bool>();
      return true;
  }
  return false;
}

// Accepts an object with named members or an array with the same values by position. Only the
// lemma is required, and its content is not checked here: import_vocab skips a blank one.
std::optional<ImportJson> read_record(const Dom& v) {
  ImportJson r;
  if (v.is_object()) {
    const auto lemma = v.find("lemma");
    if (lemma == v.end()) return std::nullopt;
    // Looks up the known names only, so extra members of the object are ignored.
    for (std::size_t key = 0; key < kFieldKeys.size(); ++key) {
      const auto it = v.find(std::string(kFieldKeys[key]));
      if (it != v.end() && !read_member(key, *it, r)) return std::nullopt;
    }
    return r;
  }
  if (v.is_array()) {
    // Trailing positions may be left out: ["猫", "ねこ"] is a record with a lemma and a reading. An
    // empty array has no lemma and more than 11 values have no key, so both are refused.
    if (v.empty() || v.size() > kFieldKeys.size()) return std::nullopt;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!read_member(i, v[i], r)) return std::nullopt;
    }
    return r;
  }
  return std::nullopt;
}

// Every element a record, or nothing at all.
std::optional<std::vector<ImportJson>> read_record_list(const Dom& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<ImportJson> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto record = read_record(element);
    if (!record) return std::nullopt;
    out.push_back(std::move(*record));
  }
  return out;
}

// Text that is not valid JSON, or does not have the shape of a record or a list of records, gives
// no rows instead of an error.
std::vector<ImportRow> json_rows(std::string_view text, std::int64_t today) {
  std::vector<ImportRow> rows;
  auto dom = tessoru_base::json::parse_strict(text);
  if (!dom) return rows;
  std::vector<ImportJson> records;
  // The list form is tried first because a single record may be an array too. In ["猫", "ねこ"] the
  // elements are strings and not records, so the list reading fails and the whole array is then
  // read as one positional record.
  if (auto list = read_record_list(*dom)) {
    records = std::move(*list);
  } else if (auto one = read_record(*dom)) {
    records.push_back(std::move(*one));
  }
  rows.reserve(records.size());
  for (const auto& record : records) rows.push_back(record.into_row(today));
  return rows;
}

// Only the three texts are filled in; card, tags and learning flag stay unset, so an import of
// such rows does not touch them on a word that already exists.
std::vector<ImportRow> delimited_rows(std::string_view text, std::string_view sep) {
  auto items = tessoru_core::portable::parse_delimited(text, sep);
  std::vector<ImportRow> rows;
  rows.reserve(items.size());
  for (auto& item : items) {
    ImportRow row;
    row.lemma = std::move(item.lemma);
    row.reading = std::move(item.reading);
    row.gloss = std::move(item.gloss);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The separator of a text of unknown format: a tab or a comma on one of the first five lines.
std::string_view sniff_separator(std::string_view text) {
  bool comma = false;
  std::size_t pos = 0;
  for (int line = 0; line < 5 && pos <= text.size(); ++line) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view cut = text.substr(pos, end - pos);
    // A tab decides at once, even after a line with commas, since commas also turn up inside
    // ordinary glosses. A comma is only remembered until the lines have been looked at.
    if (cut.find('\t') != std::string_view::npos) return "\t";
    if (cut.find(',') != std::string_view::npos) comma = true;
    if (end == text.size()) break;
    pos = end + 1;
  }
  // With neither found, as in a plain list of one word per line, the tab is used.
  return comma ? "," : "\t";
}

// Builds the comma-separated form in which the store keeps tags; split_tags takes it apart again
// on export.
std::string join_tags(const std::vector<std::string>& tags) {
  std::string out;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append(tags[i]);
  }
  return out;
}

std::vector<PortableVocab> portable(const std::vector<VocabItem>& items) {
  std::vector<PortableVocab> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back({item.lemma, item.reading, item.gloss});
  return out;
}

// The reading the analyser gives a lemma, in the written kana that a word saved from the analysis
// keeps (勉強する: べんきょうする, not the pronunciation べんきょーする); tokens without a reading
// add nothing. Empty while the analyser is loading, when no token has a reading, or when the
// analyser fails on the text. Read straight from each morpheme's columns, as `make_token` reads
// them, without making its token.
std::string analyser_reading(const tessoru_lang_ja::JapaneseProvider& provider,
                             std::string_view lemma) {
  namespace col = tessoru_lang_ja::unidic;
  const auto present = [](std::string_view v) { return !v.empty() && v != "*"; };
  std::string reading;
  const bool ok = provider.each_morpheme(
      lemma, [&](std::string_view surface, const tessoru_lang_ja::Features& f) {
        const std::string_view pron = f[col::kPron];
        // A "*" in a column stands for no value, so a morpheme without a pronunciation is passed
        // over.
        if (pron == "*") return;
        const std::string hira = tessoru_base::unicode::kata_to_hira(pron);
        if (hira.empty()) return;
        // Each missing column has a fallback: the surface stands in for the base form, and the
        // pronunciation for the lexeme's reading.
        const std::string_view base = present(f[col::kOrthBase]) ? f[col::kOrthBase] : surface;
        const std::string lexeme =
            present(f[col::kLForm]) ? tessoru_base::unicode::kata_to_hira(f[col::kLForm]) : hira;
        reading += tessoru_base::unicode::kata_to_hira(
            tessoru_core::kana::token_kana(surface, lexeme, base, hira));
      });
  // A failure may come after some morphemes were already added, so the partial reading is thrown
  // away.
  if (!ok) return {};
  return reading;
}

// Below this many readings to find, one thread finds them all.
constexpr std::size_t kReadingSliceWords = 2'000;
// The cap includes the calling thread and is first reached at 16,000 unread rows, given enough
// CPUs.
constexpr std::size_t kMaxReadingThreads = 8;
// The rows a thread takes at a time: the analyser's time varies with the word, so the threads
// take their rows in small runs until none is left.
constexpr std::size_t kReadingRun = 64;

// The analyser's readings of the rows at `unread`: on this thread, and for a long import also on
// the runtime's blocking pool, one thread a usable CPU (the analyser tokenises on many threads at
// once). Each row's reading is written by the one thread that took it, so the answer is that of
// one pass in order.
void fill_readings(const std::vector<const ImportRow*>& kept,
                   const std::vector<std::size_t>& unread, std::vector<std::string>& readings,
                   tessoru_base::TaskRuntime* runtime) {
  // Without an analyser the readings keep what they came with, and the import goes on with those
  // fields empty.
  const auto* provider = tessoru_lang_ja::shared();
  if (unread.empty() || provider == nullptr) return;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  const auto take_runs = [&] {
    while (!stop.load(std::memory_order_relaxed)) {
      // Each call claims a separate run, so no two threads write the same string: the first gets
      // rows 0 to 63, the next 64 to 127. Relaxed order is enough because the counter only hands
      // out numbers; the finished readings are made visible by waiting on the futures.
      const std::size_t from = next.fetch_add(kReadingRun, std::memory_order_relaxed);
      // The counter can run past the end, once for each thread that finds nothing left, and this
      // test is what stops them.
      if (from >= unread.size()) return;
      const std::size_t to = std::min(unread.size(), from + kReadingRun);
      try {
        for (std::size_t k = from; k < to; ++k)
          readings[unread[k]] = analyser_reading(*provider, kept[unread[k]]->lemma);
      } catch (...) {
        // Tells the other threads to quit before their next run; a run already begun is finished
        // first.
        stop = true;
        throw;
      }
    }
  };
  std::size_t threads = 1;
  // Helpers start only when there are at least two slices of 2,000. So 3,999 unread rows stay on
  // this thread, 4,000 may use two threads and 7,000 may use three.
  if (runtime != nullptr && unread.size() >= 2 * kReadingSliceWords) {
    threads = std::clamp<std::size_t>(tessoru_base::usable_cpus(), 1, kMaxReadingThreads);
    threads = std::min(threads, unread.size() / kReadingSliceWords);
  }
  std::vector<std::future<void>> running;
  // Starts at 1 because the calling thread is one of the number and works through the same runs
  // below.
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      running.push_back(runtime->run_blocking(take_runs));
    } catch (...) {
      break;  // a pool that takes no more work: the threads started and this one take every run
    }
  }
  std::exception_ptr failed;
  try {
    // An exception must not leave from here directly: the helpers hold references to this
    // function's locals, so it is kept until they have been waited for.
    take_runs();
  } catch (...) {
    failed = std::current_exception();
  }
  // The threads write into `readings`: every one is waited for, whatever happened.
  for (auto& f : running) {
    try {
      f.get();
    } catch (...) {
      // Only the first failure is kept; later ones are dropped so that a single exception reaches
      // the caller.
      if (!failed) failed = std::current_exception();
    }
  }
  if (failed) std::rethrow_exception(failed);
}

}  // namespace

// Tags and the learning flag stay optional in the row, so that the import can tell a member that
// was absent from one that was given.
ImportRow ImportJson::into_row(std::int64_t today) const {
  ImportRow row;
  row.lemma = lemma;
  row.reading = reading;
  row.gloss = gloss;
  row.tags = tags;
  row.learning = learning;
  // One scheduling member is enough to make a card, and the rest take defaults: a record with only
  // reps 3 becomes a card due today with interval 0 and ease 2.5. With none of them the row has no
  // card, and the import leaves the word's schedule alone.
  if (reps || due_day || interval_days || ease || lapses || relearn_at_minute) {
    tessoru_core::srs::Card card;
    card.due_day = due_day.value_or(today);
    card.relearn_at_minute = relearn_at_minute.value_or(0);
    // A finite ease is raised to at least 1.3, so 1.1 becomes 1.3. A missing or infinite one
    // becomes 2.5.
    card.ease = ease && std::isfinite(*ease) ? std::max(*ease, 1.3f) : 2.5f;
    card.interval_days = interval_days.value_or(0);
    card.reps = reps.value_or(0);
    card.lapses = lapses.value_or(0);
    row.card = card;
  }
  return row;
}

// Copies the whole card, so a word read back from its own export always gets a card, even one
// never reviewed.
ExportJson ExportJson::from(const VocabItem& item) {
  ExportJson out;
  out.lemma = item.lemma;
  out.reading = item.reading;
  out.gloss = item.gloss;
  out.reps = item.card.reps;
  out.due_day = item.card.due_day;
  out.interval_days = item.card.interval_days;
  out.ease = item.card.ease;
  out.lapses = item.card.lapses;
  out.relearn_at_minute = item.card.relearn_at_minute;
  out.tags = split_tags(item.tags);
  out.learning = item.learning;
  return out;
}

// The member names must match kFieldKeys, since the import finds them by name; a renamed one would
// be ignored on the way back in.
void ExportJson::write_json(tessoru_base::json::Writer& w) const {
  w.begin_object();
  w.field("lemma", lemma).field("reading", reading).field("gloss", gloss);
  w.field("reps", reps).field("due_day", due_day).field("interval_days", interval_days);
  w.key("ease").f32_fraction(ease);
  w.field("lapses", lapses).field("relearn_at_minute", relearn_at_minute);
  w.field("tags", tags).field("learning", learning);
  w.end_object();
}

// A named format is followed without looking at the text. Any other name leads to a guess from the
// content.
std::vector<ImportRow> parse_import_rows(std::string_view text, std::string_view format,
                                         std::int64_t today) {
  if (format == "json") return json_rows(text, today);
  if (format == "csv") return delimited_rows(text, ",");
  if (format == "tsv" || format == "txt") return delimited_rows(text, "\t");
  const std::string_view body = tessoru_base::unicode::trim(text);
  // A leading bracket or brace settles on JSON for good: if the text then fails to parse, there
  // are no rows, and it is not tried again as delimited text.
  if (!body.empty() && (body.front() == '[' || body.front() == '{')) return json_rows(text, today);
  return delimited_rows(text, sniff_separator(text));
}

std::string write_export_json(const std::vector<VocabItem>& items) {
  tessoru_base::json::Writer w(true);
  w.begin_array();
  for (const auto& item : items) ExportJson::from(item).write_json(w);
  w.end_array();
  return w.take();
}

// Reads all words of the language first, then picks the writer. A format other than the three
// tested here comes out separated by tabs.
std::string export_vocab_str(tessoru_store::SqliteStore& store, std::string_view format,
                             tessoru_core::lang::Lang lang) {
  const auto items = store.all(lang);
  if (format == "json") return write_export_json(items);
  if (format == "txt") return tessoru_core::portable::to_txt(portable(items));
  if (format == "csv") return tessoru_core::portable::to_delimited(portable(items), ",");
  return tessoru_core::portable::to_delimited(portable(items), "\t");
}

// On success added, updated and skipped add up to the number of parsed rows, since each row ends
// in exactly one of them.
ImportResult import_vocab(AppState& state, std::string_view text, std::string_view format,
                          std::string_view lang_code) {
  ImportResult result;
  if (!state.store) return result;
  auto& store = *state.store;
  const auto lang = tessoru_core::lang::lang_from_code(lang_code);
  const std::int64_t today = tessoru::today_day();
  const auto rows = parse_import_rows(text, format, today);

  // Readings are filled in before the store's lock is taken, so the analyser never runs under it.
  std::unordered_set<std::string_view> seen;
  // The set holds views of the lemmas and kept holds pointers to the rows, so the rows must stay
  // unmoved until the batch is written.
  seen.reserve(rows.size());
  std::vector<const ImportRow*> kept;
  kept.reserve(rows.size());
  std::vector<std::string> readings;
  readings.reserve(rows.size());
  std::vector<std::size_t> unread;  // the kept rows whose reading the analyser gives
  for (const auto& row : rows) {
    // The first row with a given lemma wins; later ones are skipped even if they carry more data.
    // The comparison is exact, so lemmas that differ only in spacing count as different.
    if (row.lemma.empty() || !seen.insert(row.lemma).second) {
      ++result.skipped;
      continue;
    }
    // The index is taken before the push, so it names the place this row is about to get in both
    // kept and readings.
    if (row.reading.empty()) unread.push_back(kept.size());
    kept.push_back(&row);
    readings.push_back(row.reading);
  }
  fill_readings(kept, unread, readings, &tessoru_base::TaskRuntime::global());

  // Every row in one transaction: one commit instead of one per row.
  ImportResult counted = result;
  const bool committed = store.write_batch([&](tessoru_store::VocabBatch& batch) {
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const auto& row = *kept[i];
      // Asked before the add, because afterwards the word is there in either case and new words
      // could not be told from updated ones.
      const bool exists = batch.vocab_id(lang, row.lemma).has_value();
      tessoru_core::vocab::NewVocab word;
      word.lemma = row.lemma;
      word.reading = std::move(readings[i]);
      word.gloss = row.gloss;
      word.lang = lang;
      const auto id = batch.add(word, today);
      if (!id) {
        ++counted.skipped;
        continue;
      }
      // Only what the row brought is written, so an import without a card, tags or flag leaves
      // those of an existing word as they were. A failure in one of these steps does not change
      // how the row is counted.
      if (row.card) (void)batch.update_card(*id, *row.card);
      if (row.tags) (void)batch.set_vocab_tags(*id, join_tags(*row.tags));
      if (row.learning) (void)batch.set_vocab_learning(*id, *row.learning);
      ++(exists ? counted.updated : counted.added);
    }
  });
  if (committed) return counted;
  // Nothing of the batch was kept: every row counts as skipped.
  result.skipped = rows.size();
  return result;
}

std::string export_vocab(AppState& state, std::string_view format, std::string_view lang) {
  if (!state.store) return {};
  return export_vocab_str(*state.store, format, tessoru_core::lang::lang_from_code(lang));
}

// Doubles as the list of accepted export kinds: "csv" gives "tessoru-vocab.csv", and an unknown
// kind gives nothing, on which export_to_file refuses the request.
std::optional<std::string> suggested_file_name(std::string_view kind) {
  if (kind == "backup") return std::string("tessoru-learning-backup.json");
  for (std::string_view known : {"json", "tsv", "csv", "txt"}) {
    if (kind == known) return fmt::format("tessoru-vocab.{}", known);
  }
  return std::nullopt;
}

// Gives no path when nothing was chosen. With a window shell the native dialog answers; any other
// application handle takes its answer from an environment variable, so the export can run without
// a window.
std::optional<std::filesystem::path> ask_save_path(AppHandle& app, const std::string& name) {
  if (auto* shell = dynamic_cast<ShellApp*>(&app)) {
    tessoru_shell::DialogOptions options;
    options.default_name = name;
    return tessoru_shell::save_dialog(shell->shell(), options);
  }
  const char* hook = std::getenv("TESSORU_TEST_DIALOG");
  // An unset variable acts like "cancel". Otherwise the first line that is not empty is the path.
  if (hook == nullptr || std::string_view(hook) == "cancel") return std::nullopt;
  std::istringstream lines{std::string(hook)};
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) return std::filesystem::path(line);
  }
  return std::nullopt;
}

std::expected<void, std::string> write_text_file(const std::filesystem::path& path,
                                                 std::string_view text) {
  return tessoru_base::replace_file(path, text);
}

namespace vocab_io_commands {

Outcome import_vocab(Invocation& inv) {
  return answer(tessoru::import_vocab(inv.state(), inv.get<std::string>("text"),
                                      inv.get<std::string>("format"),
                                      inv.get<std::string>("lang")));
}

Outcome export_vocab(Invocation& inv) {
  return answer(tessoru::export_vocab(inv.state(), inv.get<std::string>("format"),
                                      inv.get<std::string>("lang")));
}

// Makes the text before asking for a path, so a read failure or an empty result is reported
// without opening a dialog.
Outcome export_to_file(Invocation& inv) {
  AppState& state = inv.state();
  if (!state.store) return fail("学习数据库不可用");
  const std::string& kind = inv.get<std::string>("kind");
  // Only the known kinds name a file; any other text is refused rather than put into a path.
  const auto name = suggested_file_name(kind);
  if (!name) return fail(inv.abnormal_text("unsupported export kind"));

  std::string text;
  if (kind == "backup") {
    auto backup = state.store->learning_backup();
    if (!backup) return fail("读取学习数据失败");
    text = tessoru_store::write_backup(*backup);
  } else {
    text = export_vocab_str(*state.store, kind,
                            tessoru_core::lang::lang_from_code(inv.get<std::string>("lang")));
  }
  if (tessoru_base::unicode::trim(text).empty()) return fail("单词本为空");

  // No store lock is held while the dialog is open: the text is already made.
  AppHandle& app = inv.app();
  // The lambda borrows the local name and handle, which stay alive because this function goes on
  // only with the result. That result has two layers: the outer one reports that the call itself
  // failed, the inner one is empty when no path was chosen.
  auto chosen = inv.blocking([&app, &name] { return ask_save_path(app, *name); });
  if (!chosen) return fail(chosen.error());
  // A cancelled dialog is not an error: the page gets null, and nothing is written.
  if (!*chosen) return answer_null();
  if (auto written = write_text_file(**chosen, text); !written) {
    return fail(fmt::format("写入失败: {}", written.error()));
  }
  return answer((*chosen)->string());
}

}  // namespace vocab_io_commands

}  // namespace tessoru
