#pragma once
// The drill records every practice session is made of, the answer choices of a target sentence,
// and the practice key that names a drill's counters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/corpus.h"
#include "core/lang.h"

namespace tessoru_core::drill {

enum class DrillKind : std::uint8_t { substitution = 0, transformation = 1 };

// "substitution" or "transformation".
std::string_view kind_name(DrillKind kind);
std::optional<DrillKind> kind_from_name(std::string_view name);

// One answer choice of a mechanical drill.
struct DrillCandidate {
  std::string text;
  std::string note;  // "目标句" for the target, else which particle or form was changed
  bool correct = false;

  friend bool operator==(const DrillCandidate&, const DrillCandidate&) = default;
};

// One mechanical step of a session.
struct MechanicalDrill {
  DrillKind kind = DrillKind::substitution;
  std::string pattern;  // for a grammar point "N4 · 〜ている"
  std::string cue;
  std::string expected;
  std::vector<DrillCandidate> candidates;  // target first; empty when built without an analyser

  friend bool operator==(const MechanicalDrill&, const MechanicalDrill&) = default;
};

// The free-production step that may end a session.
struct ProductionPrompt {
  std::string structure;
  std::string instruction;
  std::vector<std::string> must_include;
  std::optional<corpus::ClipSource> reference;  // the saved sentence behind the saved word

  friend bool operator==(const ProductionPrompt&, const ProductionPrompt&) = default;
};

// The answer choices of one target sentence: the target, then near misses that differ by one
// particle or one form of ます, thinned to at most eight.
std::vector<DrillCandidate> generate_candidates(std::string_view target,
                                                const lang::LanguageProvider& provider);

// Lower-case hexadecimal FNV-1a 64 of the pattern's bytes, 16 digits.
std::string practice_key(std::string_view pattern);

}  // namespace tessoru_core::drill
