/*
 * Moves a practice session between three forms: the live session, plain snapshot structs and JSON
 * text. Saving goes through snapshot_of and then the write_json methods; loading goes through
 * read_practice_sessions and then session_of. The small readers mirror the writers key by key, so
 * a key renamed on one side must be renamed on the other. Readers signal trouble by throwing, and
 * read_practice_sessions turns that into an empty result, so one bad value discards the whole
 * record.
 */
#include "core/practice_record.h"

#include <utility>

#include "base/json_reader.h"

namespace tessoru_core::practice {
namespace {

using tessoru_base::json::Node;

// Thrown inside the reader only: any fault anywhere makes the whole text unreadable.
struct Unreadable {};

// Turns an error value into Unreadable, so that the readers can be written as plain expressions
// without a check after each key. Call it only beneath the try block of read_practice_sessions,
// the one place that catches it.
template <class T>
T take(std::expected<T, tessoru_base::json::ParseError> v) {
  if (!v) throw Unreadable{};
  return std::move(*v);
}

template <class T>
T req(const Node& n, std::string_view key) {
  return take(n.member_as<T>(key));
}

// An absent key and an explicit null both give nothing, matching the null written for an absent
// snapshot or prompt. A lookup that itself fails still throws.
std::optional<Node> opt_node(const Node& n, std::string_view key) {
  auto found = take(n.find(key));
  if (!found || found->is_null()) return std::nullopt;
  return found;
}

std::vector<Node> list(const Node& n) {
  return take(n.elements());
}

// A list member; `required` false gives an empty list when the key is absent.
template <class F>
auto read_list(const Node& n, std::string_view key, bool required, F&& each) {
  // The element type is whatever `each` returns, so one function serves structs and plain strings
  // alike.
  std::vector<decltype(each(n))> out;
  auto found = take(n.find(key));
  // Only an absent key counts as missing here; unlike in opt_node, a null is passed on to be read
  // as a list.
  if (!found) {
    if (required) throw Unreadable{};
    return out;
  }
  for (const Node& item : list(*found)) out.push_back(each(item));
  return out;
}

SessionCandidateSnapshot read_candidate(const Node& n) {
  return {req<std::string>(n, "text"), req<std::string>(n, "note"), req<bool>(n, "correct")};
}

SessionDrillSnapshot read_drill(const Node& n) {
  SessionDrillSnapshot d;
  d.kind = req<std::string>(n, "kind");
  d.pattern = req<std::string>(n, "pattern");
  d.cue = req<std::string>(n, "cue");
  d.expected = req<std::string>(n, "expected");
  d.candidates = read_list(n, "candidates", true, read_candidate);
  return d;
}

SessionProductionSnapshot read_production(const Node& n) {
  SessionProductionSnapshot p;
  p.structure = req<std::string>(n, "structure");
  p.instruction = req<std::string>(n, "instruction");
  p.must_include =
      read_list(n, "mustInclude", true, [](const Node& s) { return take(s.as<std::string>()); });
  return p;
}

SessionReview read_review(const Node& n) {
  return {req<std::int64_t>(n, "id"), req<std::string>(n, "term")};
}

SessionHistoryEntry read_history(const Node& n) {
  // The braces fill the struct by position, so the keys must keep the order of its fields. The two
  // step counts share a type, and swapping them would still compile.
  return {req<std::string>(n, "target"), req<std::int64_t>(n, "completedAt"),
          req<std::uint64_t>(n, "completedSteps"), req<std::uint64_t>(n, "totalSteps")};
}

SessionSnapshot read_snapshot(const Node& n) {
  SessionSnapshot s;
  s.version = req<std::uint32_t>(n, "version");
  s.started_at = req<std::int64_t>(n, "startedAt");
  s.target = req<std::string>(n, "target");
  s.drills = read_list(n, "drills", true, read_drill);
  s.idx = req<std::uint64_t>(n, "idx");
  if (auto p = opt_node(n, "production")) s.production = read_production(*p);
  s.produced = req<bool>(n, "produced");
  // Unlike the drills, the reviews may be absent, which reads as an empty list.
  s.reviews = read_list(n, "reviews", false, read_review);
  return s;
}

constexpr std::string_view kReferenceOpen = "(参考:「";
constexpr std::string_view kReferenceClose = "」)";

// With the reference 学校へ行く, the instruction "文を作る(参考:「学校へ行く」)" is stored as "文を作る". The ending is
// built from the reference's own text, so a similar ending that quotes another sentence stays.
std::string stored_instruction(const drill::ProductionPrompt& p) {
  if (!p.reference) return p.instruction;
  const std::string ending =
      std::string(kReferenceOpen) + p.reference->text + std::string(kReferenceClose);
  const std::string_view text = p.instruction;
  // The size test comes first because the sizes are unsigned: for a text shorter than the ending
  // the subtraction would wrap, and substr would throw.
  if (text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending) {
    return std::string(text.substr(0, text.size() - ending.size()));
  }
  return p.instruction;
}

}  // namespace

void SessionCandidateSnapshot::write_json(Writer& w) const {
  w.begin_object().field("text", text).field("note", note).field("correct", correct).end_object();
}

void SessionDrillSnapshot::write_json(Writer& w) const {
  w.begin_object()
      .field("kind", kind)
      .field("pattern", pattern)
      .field("cue", cue)
      .field("expected", expected)
      .field("candidates", candidates)
      .end_object();
}

void SessionProductionSnapshot::write_json(Writer& w) const {
  w.begin_object()
      .field("structure", structure)
      .field("instruction", instruction)
      .field("mustInclude", must_include)
      .end_object();
}

void SessionReview::write_json(Writer& w) const {
  w.begin_object().field("id", id).field("term", term).end_object();
}

void SessionHistoryEntry::write_json(Writer& w) const {
  w.begin_object()
      .field("target", target)
      .field("completedAt", completed_at)
      .field("completedSteps", completed_steps)
      .field("totalSteps", total_steps)
      .end_object();
}

void SessionSnapshot::write_json(Writer& w) const {
  w.begin_object()
      .field("version", version)
      .field("startedAt", started_at)
      .field("target", target)
      .field("drills", drills)
      .field("idx", idx)
      .field("production", production)
      .field("produced", produced)
      .field("reviews", reviews)
      .end_object();
}

void PracticeSessions::write_json(Writer& w) const {
  w.begin_object()
      .field("version", version)
      .field("active", active)
      .field("history", history)
      .end_object();
}

std::optional<PracticeSessions> read_practice_sessions(std::string_view text) {
  auto doc = tessoru_base::json::parse_document(text);
  if (!doc) return std::nullopt;
  try {
    const Node root = doc->root();
    PracticeSessions record;
    record.version = req<std::uint32_t>(root, "version");
    if (auto a = opt_node(root, "active")) record.active = read_snapshot(*a);
    record.history = read_list(root, "history", false, read_history);
    return record;
  } catch (const Unreadable&) {
    return std::nullopt;
  }
}

std::string write_practice_sessions(const PracticeSessions& record) {
  return tessoru_base::json::to_json(record);
}

std::string session_target(const session::SessionState& state) {
  if (!state.drills.empty()) return state.drills.front().pattern;
  if (state.production) return state.production->structure;
  return "开口练";
}

SessionSnapshot snapshot_of(const session::SessionState& state, std::int64_t started_at,
                            std::vector<SessionReview> reviews) {
  SessionSnapshot s;
  // The version is not set here; it keeps its default, kRecordVersion, which session_of requires
  // on the way back.
  s.started_at = started_at;
  s.target = session_target(state);
  for (const auto& d : state.drills) {
    // The kind is stored as its name, not its number, and session_of looks that name up again.
    SessionDrillSnapshot ds{
        std::string(drill::kind_name(d.kind)), d.pattern, d.cue, d.expected, {}};
    for (const auto& c : d.candidates) ds.candidates.push_back({c.text, c.note, c.correct});
    s.drills.push_back(std::move(ds));
  }
  s.idx = state.idx;
  if (state.production) {
    s.production = SessionProductionSnapshot{state.production->structure,
                                             stored_instruction(*state.production),
                                             state.production->must_include};
  }
  s.produced = state.produced;
  s.reviews = std::move(reviews);
  return s;
}

std::optional<session::DrillSession> session_of(const SessionSnapshot& snapshot) {
  // This is the snapshot's own version, separate from the record's. A snapshot of another version
  // can therefore be read and written as data but not resumed.
  if (snapshot.version != kRecordVersion) return std::nullopt;
  std::vector<drill::MechanicalDrill> drills;
  for (const auto& ds : snapshot.drills) {
    auto kind = drill::kind_from_name(ds.kind);
    // A single unknown kind gives up the whole session instead of skipping the drill, which would
    // shift the drills that idx counts.
    if (!kind) return std::nullopt;
    drill::MechanicalDrill d{*kind, ds.pattern, ds.cue, ds.expected, {}};
    for (const auto& c : ds.candidates) d.candidates.push_back({c.text, c.note, c.correct});
    drills.push_back(std::move(d));
  }
  std::optional<drill::ProductionPrompt> prompt;
  if (snapshot.production) {
    // The restored prompt has no reference, so taking a snapshot of it again stores the
    // instruction unchanged.
    prompt =
        drill::ProductionPrompt{snapshot.production->structure, snapshot.production->instruction,
                                snapshot.production->must_include, std::nullopt};
  }
  return session::DrillSession::restore(std::move(drills), std::move(prompt), snapshot.idx,
                                        snapshot.produced);
}

}  // namespace tessoru_core::practice
