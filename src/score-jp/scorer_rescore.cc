// Candidate rescoring on the scorer: one inference, every candidate scored on the same rows.
#include <cstdio>

#include <fmt/format.h>

#include "score-jp/audio.h"
#include "score-jp/jp_voice_scorer.h"
#include "score-jp/orthography.h"
#include "score-jp/rescore.h"

namespace tessoru_score_jp {

using tessoru_core::voice::VoiceVerdict;

VoiceVerdict JpVoiceScorer::rescore(const Recording& recording,
                                    std::span<const std::string> candidates) const {
  if (candidates.empty()) return VoiceVerdict::abstain();
  const std::vector<float> samples = prepare_recording(recording, sample_rate_);
  const auto rows = log_posteriors(samples);
  if (!rows) {
    fmt::print(stderr, "[score-jp] {}\n", rows.error());
    return VoiceVerdict::abstain();
  }
  // A vocabulary that does not fit its model: there is no blank to score paths with.
  if (blank_id_ >= rows->width()) {
    fmt::print(stderr, "[score-jp] 空白 id {} 超出 logits 的 {} 列 → 弃权\n", blank_id_,
               rows->width());
    return VoiceVerdict::abstain();
  }
  const auto texts = to_model_orthography(candidates, kana_only_);
  if (!texts) {
    std::fputs("[score-jp] UniDic 未就位,纯假名模型无法转候选正字 → 弃权\n", stderr);
    return VoiceVerdict::abstain();
  }
  std::vector<std::vector<std::uint64_t>> ids;
  ids.reserve(texts->size());
  for (const auto& text : *texts) ids.push_back(text_to_ids(text, *this));
  const RescoreOutcome outcome = rescore_rows(*rows, ids, blank_id_, ood_gap_max_);
  std::fputs(diagnostic_line(outcome.stats).c_str(), stderr);
  return outcome.verdict;
}

}  // namespace tessoru_score_jp
