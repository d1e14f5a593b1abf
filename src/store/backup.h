#pragma once
// The learning backup: every saved sentence, saved word with its card, daily statistic, practice
// counter and preference in one JSON document, with its writer and its strict reader.
//
// The records mirror the document member for member; the collect and the restore are store
// operations (`SqliteStore::learning_backup`, `SqliteStore::restore_learning_backup`).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"

namespace tessoru_store {

// The only document version this code writes and restores.
inline constexpr std::uint32_t kBackupSchemaVersion = 1;

// The preference that never leaves the store in a backup and is never restored from one.
inline constexpr std::string_view kBackupHiddenPref = "deepseek_key";

struct BackupClip {
  std::int64_t id = 0;
  std::string text;
  std::string lang;
  std::string origin;
  std::int64_t created_day = 0;  // createdDay
  // Where the sentence was saved from, so its jump-back survives a restore: the media or document
  // path with the position in milliseconds or the document's character offset. Written only when
  // set; optional when read, so a backup without them still restores.
  std::optional<std::string> media_path;    // mediaPath
  std::optional<std::int64_t> media_at_ms;  // mediaAtMs
  std::optional<std::int64_t> doc_char;     // docChar

  void write_json(tessoru_base::json::Writer& w) const;
  friend bool operator==(const BackupClip&, const BackupClip&) = default;
};

struct BackupVocab {
  std::int64_t id = 0;
  std::string lemma;
  std::string reading;
  std::string lang;
  std::string gloss;
  std::optional<std::int64_t> source_id;  // sourceId; null: the word has no clip
  float ease = 2.5f;
  std::uint32_t interval_days = 0;
  std::uint32_t reps = 0;
  std::uint32_t lapses = 0;
  std::int64_t due_day = 0;
  std::int64_t relearn_at_minute = 0;
  std::string tags;
  bool learning = true;

  void write_json(tessoru_base::json::Writer& w) const;
  friend bool operator==(const BackupVocab&, const BackupVocab&) = default;
};

struct BackupStat {
  std::int64_t day = 0;
  std::string metric;
  std::int64_t value = 0;

  void write_json(tessoru_base::json::Writer& w) const;
  friend bool operator==(const BackupStat&, const BackupStat&) = default;
};

struct BackupPractice {
  std::string target_key;  // targetKey
  std::int64_t tries = 0;
  std::int64_t successes = 0;
  std::int64_t last_at = 0;  // lastAt, Unix seconds

  void write_json(tessoru_base::json::Writer& w) const;
  friend bool operator==(const BackupPractice&, const BackupPractice&) = default;
};

struct BackupPref {
  std::string key;
  std::string value;

  void write_json(tessoru_base::json::Writer& w) const;
  friend bool operator==(const BackupPref&, const BackupPref&) = default;
};

struct LearningBackup {
  std::uint32_t schema_version = kBackupSchemaVersion;  // schemaVersion
  std::vector<BackupClip> clips;
  std::vector<BackupVocab> vocab;
  std::vector<BackupStat> stats;
  std::vector<BackupPractice> practice;
  std::vector<BackupPref> prefs;

  void write_json(tessoru_base::json::Writer& w) const;
  friend bool operator==(const LearningBackup&, const LearningBackup&) = default;
};

// The document's text: pretty-printed with two blanks per level, no line break at the end.
std::string write_backup(const LearningBackup& backup);

// Reads a document strictly: a repeated member, a missing required member, a value of the wrong
// type or out of range, or trailing text is an error whose message names the member or value and
// its line and column. The schema version is not checked here; the restore does that.
std::expected<LearningBackup, std::string> read_backup(std::string_view text);

}  // namespace tessoru_store
