#pragma once
// The stored practice record: the snapshot of the session in progress and the history of finished
// sessions, as one JSON text. Reading is strict (a repeated key, a wrong type, an out-of-range
// number or a missing required key anywhere makes the whole text unreadable); writing is compact
// with the keys in a fixed order. The conversion between a session and its snapshot is here too;
// where the text is kept is the application's business.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "core/session.h"

namespace tessoru_core::practice {

using tessoru_base::json::Writer;

inline constexpr std::uint32_t kRecordVersion = 1;
inline constexpr std::size_t kMaxHistory = 20;

struct SessionCandidateSnapshot {
  std::string text;
  std::string note;
  bool correct = false;
  void write_json(Writer& w) const;
  friend bool operator==(const SessionCandidateSnapshot&,
                         const SessionCandidateSnapshot&) = default;
};

struct SessionDrillSnapshot {
  std::string kind;  // "substitution" or "transformation"
  std::string pattern;
  std::string cue;
  std::string expected;
  std::vector<SessionCandidateSnapshot> candidates;
  void write_json(Writer& w) const;
  friend bool operator==(const SessionDrillSnapshot&, const SessionDrillSnapshot&) = default;
};

struct SessionProductionSnapshot {
  std::string structure;
  std::string instruction;
  std::vector<std::string> must_include;  // key mustInclude
  void write_json(Writer& w) const;
  friend bool operator==(const SessionProductionSnapshot&,
                         const SessionProductionSnapshot&) = default;
};

// One pending review: a saved word's id and lemma.
struct SessionReview {
  std::int64_t id = 0;
  std::string term;
  void write_json(Writer& w) const;
  friend bool operator==(const SessionReview&, const SessionReview&) = default;
};

// One finished session; also the element of the history command's answer.
struct SessionHistoryEntry {
  std::string target;
  std::int64_t completed_at = 0;      // completedAt, Unix seconds
  std::uint64_t completed_steps = 0;  // completedSteps, mechanical drills done
  std::uint64_t total_steps = 0;      // totalSteps, mechanical drills in the session
  void write_json(Writer& w) const;
  friend bool operator==(const SessionHistoryEntry&, const SessionHistoryEntry&) = default;
};

struct SessionSnapshot {
  std::uint32_t version = kRecordVersion;
  std::int64_t started_at = 0;  // startedAt
  std::string target;
  std::vector<SessionDrillSnapshot> drills;
  std::uint64_t idx = 0;
  std::optional<SessionProductionSnapshot> production;
  bool produced = false;
  std::vector<SessionReview> reviews;
  void write_json(Writer& w) const;
  friend bool operator==(const SessionSnapshot&, const SessionSnapshot&) = default;
};

struct PracticeSessions {
  std::uint32_t version = kRecordVersion;
  std::optional<SessionSnapshot> active;
  std::vector<SessionHistoryEntry> history;  // newest first
  void write_json(Writer& w) const;
  friend bool operator==(const PracticeSessions&, const PracticeSessions&) = default;
};

// The record in `text`, or nothing when it is unreadable. The version is not checked here.
std::optional<PracticeSessions> read_practice_sessions(std::string_view text);

// The stored text: compact JSON, keys in declaration order, null for an absent snapshot or prompt.
std::string write_practice_sessions(const PracticeSessions& record);

// The label of a session: the first drill's pattern, else the prompt's structure, else "开口练".
std::string session_target(const session::SessionState& state);

// The snapshot of a session (version 1). A prompt's instruction loses the reference ending
// "(参考:「…」)" that names its own reference sentence, since the reference is not kept.
SessionSnapshot snapshot_of(const session::SessionState& state, std::int64_t started_at,
                            std::vector<SessionReview> reviews);

// The session a snapshot describes; nothing when its version is not 1 or a drill's kind is unknown.
std::optional<session::DrillSession> session_of(const SessionSnapshot& snapshot);

}  // namespace tessoru_core::practice
