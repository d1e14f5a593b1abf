/*
 * Picks one candidate by its CTC log-likelihood, or abstains. rescore_rows scores the candidates
 * and the model's free decoding over the same rows, and decide puts the results through three
 * gates: the gap per frame to the free decoding, the softmax share of the best candidate and its
 * lead over the second. The stats are filled before the gates, so an abstention can be diagnosed
 * too.
 */
#include "score-jp/rescore.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "score-jp/ctc.h"

namespace tessoru_score_jp {
namespace {

constexpr float kMinus = -std::numeric_limits<float>::infinity();

// A lone candidate has no rival, so its margin is infinite. The scores must not be empty: the sort
// below needs two.
float margin_of(std::span<const float> scores) {
  if (scores.size() == 1) return std::numeric_limits<float>::infinity();
  // A NaN has no place in a sorted order; it makes the margin NaN, which abstains.
  if (std::ranges::any_of(scores, [](float s) { return std::isnan(s); })) {
    return std::numeric_limits<float>::quiet_NaN();
  }
  std::vector<float> sorted(scores.begin(), scores.end());
  std::ranges::partial_sort(sorted, sorted.begin() + 2, std::greater<>());
  return sorted[0] - sorted[1];
}

}  // namespace

RescoreOutcome decide(std::span<const float> scores, double free, std::size_t frames,
                      float ood_gap_max) {
  RescoreStats stats;
  stats.frames = frames;
  float best = kMinus;
  for (float s : scores) {
    if (s > best) best = s;  // false for NaN
  }
  // A free score of −20 against a best of −30 over 50 frames gives a gap of 0.2.
  if (std::isfinite(best) && frames > 0) {
    stats.gap =
        static_cast<float>((free - static_cast<double>(best)) / static_cast<double>(frames));
  }
  if (std::isfinite(best)) {
    stats.picked = static_cast<std::size_t>(std::ranges::find(scores, best) - scores.begin());
    double sum = 0.0;
    // The best candidate adds exactly 1 and the others less or the same. Scores {−10, −14} sum to
    // about 1.018: confidence 0.98 and margin 4, which passes both gates.
    for (float s : scores) sum += std::exp(static_cast<double>(s) - static_cast<double>(best));
    stats.confidence = static_cast<float>(1.0 / sum);
  }
  stats.margin = margin_of(scores);

  RescoreOutcome out{tessoru_core::voice::VoiceVerdict::abstain(), stats};
  if (stats.gap > ood_gap_max) return out;  // a NaN gap passes
  if (stats.confidence >= kMinConfidence && stats.margin >= kMinMargin) {
    out.verdict = tessoru_core::voice::VoiceVerdict::confident(stats.picked, stats.confidence);
  }
  return out;
}

RescoreOutcome rescore_rows(const Posteriors& rows,
                            std::span<const std::vector<std::uint64_t>> candidates,
                            std::uint64_t blank, float ood_gap_max) {
  std::vector<float> scores;
  scores.reserve(candidates.size());
  for (const auto& ids : candidates) {
    scores.push_back(static_cast<float>(ctc_forward_loglik(rows, ids, blank)));
  }
  const double free = ctc_forward_loglik(rows, free_decoding(rows, blank), blank);
  return decide(scores, free, rows.frames(), ood_gap_max);
}

std::string diagnostic_line(const RescoreStats& stats) {
  return fmt::format("[score-jp] frames={} gap={:.2f} conf={:.2f} margin={:.2f} picked={}\n",
                     stats.frames, stats.gap, stats.confidence, stats.margin, stats.picked);
}

}  // namespace tessoru_score_jp
