#pragma once
// Candidate rescoring: which of a drill step's candidate sentences a recorded answer matches.
//
// Abstaining is the normal answer for unclear speech; the practice screen then asks the learner to
// type what was said. Scorers are bound statically: a type is a VoiceScorer when it has `rescore`.

#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "core/recording.h"

namespace tessoru_core::voice {

// Either a confident pick of one candidate with its confidence (0 … 1), or an abstention.
struct VoiceVerdict {
  struct Pick {
    std::size_t picked = 0;
    float confidence = 0;
    friend bool operator==(const Pick&, const Pick&) = default;
  };
  std::optional<Pick> pick;  // nothing: abstain

  static VoiceVerdict abstain() { return {}; }
  static VoiceVerdict confident(std::size_t picked, float confidence) {
    return {Pick{picked, confidence}};
  }
  bool abstained() const { return !pick; }

  friend bool operator==(const VoiceVerdict&, const VoiceVerdict&) = default;
};

template <class S>
concept VoiceScorer = requires(const S& scorer, const Recording& recording,
                               std::span<const std::string> candidates) {
  { scorer.rescore(recording, candidates) } -> std::same_as<VoiceVerdict>;
};

}  // namespace tessoru_core::voice
