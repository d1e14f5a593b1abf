#pragma once
// The records exchanged with the page. Each writes itself as compact JSON with its keys in
// declaration order and its own key names; an optional field is either written as null or left
// out, fixed per field (noted beside each).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.h"

namespace tessoru {

using tessoru_base::json::Writer;

// ---- Look-up and analysis ----

// One dictionary entry inside LookupDto.
struct LexEntryDto {
  std::vector<std::string> readings;
  std::string pos;
  std::string brief;
  std::vector<std::string> senses;
  bool common = false;
  std::optional<std::string> zh;  // omitted when absent
  void write_json(Writer& w) const;
};

struct LookupDto {
  std::string status;  // "ready", "loading", "unavailable"
  std::vector<LexEntryDto> entries;
  void write_json(Writer& w) const;
};

// One part of a word unit.
struct PartDto {
  std::string surface;
  std::string lemma;
  std::string reading;  // hiragana
  std::string pos;      // lower-case part-of-speech name
  std::string cform;
  void write_json(Writer& w) const;
};

// ---- Saved words, today, statistics ----

// One row of the word list.
struct VocabRowDto {
  std::int64_t id = 0;
  std::string term;
  std::string reading;
  std::string gloss;
  std::string status;  // "new", "learning", "known"
  std::uint32_t reps = 0;
  std::int64_t due_in = 0;  // key dueIn
  std::uint32_t mastery = 0;
  std::string kind;  // "sentence" or "word"
  std::string pos;
  std::optional<std::uint8_t> accent;  // null when absent
  std::string example;
  std::optional<std::int64_t> source_id;  // key sourceId, null when absent
  std::vector<std::string> tags;
  bool learning = true;
  std::optional<std::string> zh;  // omitted when absent
  void write_json(Writer& w) const;
};

// One due word.
struct VocabDto {
  std::int64_t id = 0;
  std::string lemma;
  std::string reading;
  std::string gloss;
  std::int64_t due_day = 0;
  std::uint32_t reps = 0;
  void write_json(Writer& w) const;
};

struct TodayDto {
  std::vector<VocabRowDto> due;
  std::uint64_t review_count = 0;  // reviewCount
  std::uint64_t new_count = 0;     // newCount
  std::int64_t done_today = 0;     // doneToday
  std::uint64_t due_total = 0;     // dueTotal
  void write_json(Writer& w) const;
};

struct StatsDto {
  std::int64_t streak = 0;
  std::int64_t today_speak = 0;
  std::int64_t week_speak = 0;
  std::int64_t new_count = 0;
  std::int64_t learning_count = 0;
  std::int64_t known_count = 0;
  std::int64_t due_today = 0;
  std::int64_t due_week = 0;
  std::int64_t due_total = 0;
  std::vector<std::int64_t> activity14 = std::vector<std::int64_t>(14, 0);
  std::int32_t recall_rate = -1;  // -1 when nothing was tried
  std::int64_t recall_ok = 0;
  std::int64_t recall_try = 0;
  void write_json(Writer& w) const;
};

// One element of the answer of review_preview.
struct NextDto {
  std::string unit;  // "min" or "day"
  std::int64_t n = 0;
  void write_json(Writer& w) const;
};

// ---- Practice ----

struct CandidateDto {
  std::string text;
  std::string note;
  bool correct = false;
  void write_json(Writer& w) const;
};

// One step of a practice session; every key is present, null where absent.
struct StepDto {
  std::string kind;  // "mechanical", "produce", "done"
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::optional<std::string> pattern;
  std::optional<std::string> cue;
  std::vector<CandidateDto> candidates;
  std::optional<std::string> structure;
  std::optional<std::string> instruction;
  std::optional<std::string> reference;
  std::optional<std::int64_t> review_id;
  std::optional<std::string> review_term;
  std::uint64_t review_left = 0;
  void write_json(Writer& w) const;
};

struct DiffDto {
  std::string kind;  // "match", "particle", "conjugation", "word", "missing", "extra"
  std::optional<std::string> expected;  // null when absent
  std::optional<std::string> got;       // null when absent
  std::optional<std::string> surface;   // null when absent

  static DiffDto match(std::string text);
  static DiffDto changed(std::string kind, std::string expected, std::string got);
  static DiffDto missing(std::string text);
  static DiffDto extra(std::string text);
  void write_json(Writer& w) const;
};

struct ComparisonDto {
  bool exact = false;
  bool only_functional = false;
  std::vector<DiffDto> diffs;
  void write_json(Writer& w) const;
};

struct MechSubmitDto {
  ComparisonDto comparison;
  bool passed = false;
  StepDto step;
  void write_json(Writer& w) const;
};

struct HintDto {
  std::string kind;                 // "good", "note", "unsure"
  std::optional<std::string> text;  // null when absent
  void write_json(Writer& w) const;
};

struct ProdSubmitDto {
  HintDto hint;
  StepDto step;
  void write_json(Writer& w) const;
};

// One conversation turn, as the page sends it inside `history`.
struct TurnDto {
  std::string role;
  std::string text;
  void write_json(Writer& w) const;
};

// ---- Records of other features ----

struct ImportResult {
  std::uint64_t added = 0;
  std::uint64_t updated = 0;
  std::uint64_t skipped = 0;
  void write_json(Writer& w) const;
};

struct SpeakDto {
  std::string audio;              // Base64 of 16-bit little-endian PCM
  std::uint32_t sample_rate = 0;  // sampleRate
  void write_json(Writer& w) const;
};

struct VoiceVerdictDto {
  std::string kind;                     // "confident" or "abstain"
  std::optional<std::uint64_t> picked;  // null when absent
  std::optional<float> confidence;      // null when absent or not finite

  static VoiceVerdictDto abstain() { return {"abstain", std::nullopt, std::nullopt}; }
  void write_json(Writer& w) const;
};

struct MoraPitchDto {
  std::string mora;
  std::optional<float> f0;  // null when none was measured
  std::string level;        // "high", "mid", "low", "unvoiced"
  void write_json(Writer& w) const;
};

struct WordClipDto {
  std::int64_t id = 0;
  std::string text;
  std::string origin;
  bool has_media = false;
  void write_json(Writer& w) const;
};

// One saved sentence in the list of recent ones.
struct ClipDto {
  std::int64_t id = 0;
  std::string text;
  std::string origin;
  std::int64_t created_day = 0;
  void write_json(Writer& w) const;
};

// Where a saved sentence came from: a video position, or a document offset.
struct ClipMediaDto {
  std::string path;
  std::uint32_t at_ms = 0;                // 0 for a document
  std::optional<std::uint32_t> doc_char;  // null for a video
  bool exists = false;                    // the path names a regular file now
  std::string text;
  std::string origin;
  void write_json(Writer& w) const;
};

// One subtitle line inside VideoOpenDto.
struct CueDto {
  std::uint32_t start_ms = 0;
  std::uint32_t end_ms = 0;
  std::string text;
  std::optional<std::string> speaker;                 // null when absent
  std::optional<std::vector<std::uint32_t>> char_ms;  // omitted unless machine-transcribed
  std::optional<std::string> tr;                      // omitted when there is no translation
  void write_json(Writer& w) const;
};

struct VideoOpenDto {
  std::string url;
  std::string title;
  std::optional<std::string> subtitle;  // null when absent
  std::vector<CueDto> cues;
  std::optional<std::string> note;  // null when absent
  bool draft = false;
  std::vector<std::uint64_t> confirmed;
  bool quick = false;
  bool refined = false;
  void write_json(Writer& w) const;
};

// One cue of a transcription: as the page sends it back (`cues` of video_refine, asr_save_state)
// and as the transcription cache keeps it.
struct AsrCacheCue {
  std::uint32_t start_ms = 0;
  std::uint32_t end_ms = 0;
  std::string text;
  // One time per character of `text`; none when the cue has no times (written as null), which is
  // not the same as an empty list.
  std::optional<std::vector<std::uint32_t>> char_ms;
  bool confirmed = false;
  void write_json(Writer& w) const;
};

struct SyncStatusDto {
  bool configured = false;
  bool signed_in = false;  // signedIn
  std::string email;
  bool enabled = false;
  std::int64_t last_sync = 0;  // lastSync
  void write_json(Writer& w) const;
};

struct SyncReport {
  std::uint64_t pushed = 0;
  std::uint64_t pulled = 0;
  std::uint64_t imported = 0;
  std::uint64_t words = 0;
  std::uint64_t audio = 0;
  void write_json(Writer& w) const;
};

struct UpdateDto {
  std::string version;
  std::string notes;
  void write_json(Writer& w) const;
};

}  // namespace tessoru
