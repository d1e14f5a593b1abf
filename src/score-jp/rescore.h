#pragma once
// The rescoring decision: every candidate's CTC score against the model's free decoding, turned
// into a confident pick or an abstention.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/voice.h"
#include "score-jp/posteriors.h"

namespace tessoru_score_jp {

inline constexpr float kMinConfidence = 0.9f;
inline constexpr float kMinMargin = 4.0f;  // natural-log units
inline constexpr float kNoGap = 999.0f;    // the gap when it cannot be computed

// What the decision saw, for the diagnostic line.
struct RescoreStats {
  std::size_t frames = 0;
  float gap = kNoGap;    // (free − best) / frames
  float confidence = 0;  // softmax probability of the picked candidate
  float margin = 0;      // best score minus the second best
  std::size_t picked = 0;
};

struct RescoreOutcome {
  tessoru_core::voice::VoiceVerdict verdict;
  RescoreStats stats;
};

// Decides from the candidates' scores, the free decoding's score and the number of frames.
RescoreOutcome decide(std::span<const float> scores, double free, std::size_t frames,
                      float ood_gap_max);

// Scores every candidate (label ids) and the free decoding over one set of rows, then decides.
// There must be at least one candidate.
RescoreOutcome rescore_rows(const Posteriors& rows,
                            std::span<const std::vector<std::uint64_t>> candidates,
                            std::uint64_t blank, float ood_gap_max);

// "[score-jp] frames=… gap=… conf=… margin=… picked=…\n".
std::string diagnostic_line(const RescoreStats& stats);

}  // namespace tessoru_score_jp
