#pragma once
// Word lists in and out: the JSON import and export records, the reading of an import text of any
// exchange format into rows, the export text of one language, and the commands `import_vocab`,
// `export_vocab` and `export_to_file`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/router/invoke.h"
#include "app/router/records.h"
#include "core/lang_code.h"
#include "core/srs.h"
#include "core/vocab.h"

namespace tessoru_store {
class SqliteStore;
}

namespace tessoru {

class AppHandle;
struct AppState;

// One normalised import row, whatever the format it came from.
struct ImportRow {
  std::optional<tessoru_core::srs::Card> card;  // only JSON records carry one
  std::string lemma;
  std::string reading;
  std::string gloss;
  std::optional<std::vector<std::string>> tags;
  std::optional<bool> learning;

  friend bool operator==(const ImportRow&, const ImportRow&) = default;
};

// One record of a JSON import; absent members stay empty.
struct ImportJson {
  std::string lemma;
  std::string reading;
  std::string gloss;
  std::optional<std::uint32_t> reps;
  std::optional<std::int64_t> due_day;
  std::optional<std::uint32_t> interval_days;
  std::optional<float> ease;  // beyond the float range: an infinity
  std::optional<std::uint32_t> lapses;
  std::optional<std::int64_t> relearn_at_minute;
  std::optional<std::vector<std::string>> tags;
  std::optional<bool> learning;

  // The row of this record; it has a card when any card member is present, the absent ones
  // filled in (due today, ease 2.5, counts 0); ease is raised to at least 1.3.
  ImportRow into_row(std::int64_t today) const;
};

// One record of a JSON export: the import keys, so an export imports back whole.
struct ExportJson {
  std::string lemma;
  std::string reading;
  std::string gloss;
  std::uint32_t reps = 0;
  std::int64_t due_day = 0;
  std::uint32_t interval_days = 0;
  float ease = 2.5f;
  std::uint32_t lapses = 0;
  std::int64_t relearn_at_minute = 0;
  std::vector<std::string> tags;
  bool learning = true;

  static ExportJson from(const tessoru_core::vocab::VocabItem& item);
  void write_json(tessoru_base::json::Writer& w) const;
};

// Reads an import text: "json", "csv", "tsv" or "txt", any other format name sniffed from the
// text. Rows in file order; none when the text cannot be read.
std::vector<ImportRow> parse_import_rows(std::string_view text, std::string_view format,
                                         std::int64_t today);

// The pretty-printed JSON export of the words, in the order given.
std::string write_export_json(const std::vector<tessoru_core::vocab::VocabItem>& items);

// Every saved word of the language (newest first) as export text: "json", "txt", "csv", and
// tab-separated text for every other format name.
std::string export_vocab_str(tessoru_store::SqliteStore& store, std::string_view format,
                             tessoru_core::lang::Lang lang);

// Merges the rows of an import text into the saved words of the language.
ImportResult import_vocab(AppState& state, std::string_view text, std::string_view format,
                          std::string_view lang);
// The export text, or the empty text without a store.
std::string export_vocab(AppState& state, std::string_view format, std::string_view lang);

// The export kinds the page offers; the save dialog suggests a file name only for these.
std::optional<std::string> suggested_file_name(std::string_view kind);

// The save dialog: the chosen path, or nothing when the learner cancels. The desktop shell asks
// the learner; without one (the command driver), TESSORU_TEST_DIALOG answers as it does for the
// shell's dialogs: "cancel" or the chosen path, and no dialog at all is a cancel.
std::optional<std::filesystem::path> ask_save_path(AppHandle& app, const std::string& name);

// Writes the text as the file's whole content; the system's message on failure.
std::expected<void, std::string> write_text_file(const std::filesystem::path& path,
                                                 std::string_view text);

namespace vocab_io_commands {
Outcome import_vocab(Invocation& inv);
Outcome export_vocab(Invocation& inv);
Outcome export_to_file(Invocation& inv);
}  // namespace vocab_io_commands

}  // namespace tessoru
