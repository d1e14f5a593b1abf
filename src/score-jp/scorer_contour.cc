// The pitch contour on the scorer: the target's labels aligned to the model's frames.
#include "base/unicode.h"
#include "score-jp/audio.h"
#include "score-jp/contour.h"
#include "score-jp/jp_voice_scorer.h"
#include "score-jp/orthography.h"

namespace tessoru_score_jp {

using tessoru_core::pitch::MoraPitch;

std::vector<MoraPitch> JpVoiceScorer::contour(const Recording& recording,
                                              std::string_view target) const {
  namespace u = tessoru_base::unicode;
  // The limit counts code points, not bytes, and is checked before the model runs.
  if (target.empty() || u::char_count(target) > kMaxContourTarget) return {};
  const std::vector<float> samples = prepare_recording(recording, sample_rate_);
  const auto rows = log_posteriors(samples);
  if (!rows || blank_id_ >= rows->width()) return {};

  const std::string given(target);
  const auto converted = to_model_orthography(std::span(&given, 1), kana_only_);
  // If the conversion fails, the text is aligned as given; rescore abstains in that case.
  const std::string& text = converted ? converted->front() : given;
  std::vector<std::string> labels;
  std::size_t at = 0;
  // One label for each code point, so a multi-byte character stays whole: "かな" is six bytes but
  // two labels. The ids passed below come from the same text, which keeps both lists about the
  // same characters.
  while (at < text.size()) {
    std::string label;
    u::append_utf8(label, u::next_code_point(text, at));
    labels.push_back(std::move(label));
  }
  return contour_from_rows(samples, sample_rate_, *rows, labels, text_to_ids(text, *this),
                           blank_id_);
}

}  // namespace tessoru_score_jp
