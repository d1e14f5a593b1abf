#pragma once
// One practice session: a few mechanical drills answered in turn and at most one production step
// at the end. No locks, no clock, no storage: the application keeps the active session behind its
// own lock and stores a copy after every answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/drill.h"
#include "core/fsi.h"
#include "core/lang.h"

namespace tessoru_core::session {

using drill::MechanicalDrill;
using drill::ProductionPrompt;

struct MechResult {
  fsi::Comparison comparison;
  bool advanced = false;  // the comparison was exact and the session moved on
};

struct ProductionResult {
  struct Good {};
  struct Note {
    std::string hint;
  };
  struct Unsure {};
  std::variant<Good, Note, Unsure> value;
};

// A deep copy of a session's four fields.
struct SessionState {
  std::vector<MechanicalDrill> drills;
  std::optional<ProductionPrompt> production;
  std::uint64_t idx = 0;
  bool produced = false;
};

enum class Step : std::uint8_t { mechanical, produce, done };

class DrillSession {
 public:
  DrillSession() = default;
  DrillSession(std::vector<MechanicalDrill> drills, std::optional<ProductionPrompt> production)
      : drills_(std::move(drills)), production_(std::move(production)) {}

  // Rebuilds a session from stored parts; the index is limited to the number of drills.
  static DrillSession restore(std::vector<MechanicalDrill> drills,
                              std::optional<ProductionPrompt> production, std::uint64_t idx,
                              bool produced);

  // Judges the answer to the current drill; an exact answer moves on. After the last drill the
  // result is an empty, non-exact comparison and nothing changes.
  MechResult submit_mechanical(std::string_view answer, const lang::LanguageProvider& provider);

  // Checks the answer against the prompt's markers; the production step counts as answered
  // whatever the result.
  ProductionResult submit_production(std::string_view answer,
                                     const lang::LanguageProvider& provider);

  SessionState state() const { return {drills_, production_, idx_, produced_}; }

  // (done, total) over the mechanical drills only.
  std::pair<std::uint64_t, std::uint64_t> progress() const;

  Step current_step() const;
  bool finished() const { return current_step() == Step::done; }

  // Gives every drill built without an analyser its answer choices, now that one is here.
  // Answers true when a drill changed.
  bool fill_missing_candidates(const lang::LanguageProvider& provider);

  const std::vector<MechanicalDrill>& drills() const { return drills_; }
  const std::optional<ProductionPrompt>& production() const { return production_; }
  std::uint64_t idx() const { return idx_; }
  bool produced() const { return produced_; }

 private:
  std::vector<MechanicalDrill> drills_;
  std::optional<ProductionPrompt> production_;
  std::uint64_t idx_ = 0;
  bool produced_ = false;
};

}  // namespace tessoru_core::session
