#pragma once
// The pronunciation scorer: a character-level CTC acoustic model on ONNX Runtime. A recording
// becomes per-frame log-probabilities over the model's vocabulary; on those rest candidate
// rescoring (which candidate was said, or abstain) and the pitch contour over a target's kana.
//
// One scorer is loaded per run and shared read-only; the session is the only mutable part and
// runs one inference at a time. An inference that ends abruptly leaves the session broken, and
// every later inference fails.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/file_map.h"
#include "base/guarded.h"
#include "base/ort.h"
#include "core/pitch_scorer.h"
#include "core/voice.h"
#include "score-jp/posteriors.h"
#include "score-jp/scorer_files.h"

namespace tessoru_score_jp {

using tessoru_core::voice::Recording;

// Targets longer than this get no contour: the alignment holds a byte per frame and label state.
inline constexpr std::size_t kMaxContourTarget = 1000;

class JpVoiceScorer {
 public:
  // From a directory holding meta.json, vocab.json and model.onnx.
  static std::expected<JpVoiceScorer, std::string> load(const std::filesystem::path& dir);
  // From the in-memory file map of an enciphered archive; the session is built from the bytes.
  static std::expected<JpVoiceScorer, std::string> load_from_files(
      const tessoru_assets::FileMap& files);

  // T rows of V log-probabilities for samples at the model's rate.
  std::expected<Posteriors, std::string> log_posteriors(std::span<const float> samples) const;

  tessoru_core::voice::VoiceVerdict rescore(const Recording& recording,
                                            std::span<const std::string> candidates) const;
  std::vector<tessoru_core::pitch::MoraPitch> contour(const Recording& recording,
                                                      std::string_view target) const;

  const Vocab& vocab() const noexcept { return vocab_; }
  std::uint64_t blank_id() const noexcept { return blank_id_; }
  std::size_t unk_id() const noexcept { return unk_id_; }
  std::uint32_t sample_rate() const noexcept { return sample_rate_; }
  float ood_gap_max() const noexcept { return ood_gap_max_; }
  bool do_normalize() const noexcept { return do_normalize_; }
  bool kana_only() const noexcept { return kana_only_; }

 private:
  using Session = tessoru_base::Guarded<tessoru_base::ort::Session>;

  JpVoiceScorer(Vocab vocab, tessoru_base::ort::Session session, const ScorerMeta& meta);

  Vocab vocab_;
  std::unique_ptr<Session> session_;
  std::uint64_t blank_id_ = 0;
  std::size_t unk_id_ = 0;
  std::uint32_t sample_rate_ = 16000;
  float ood_gap_max_ = 0.8f;
  bool do_normalize_ = true;
  bool kana_only_ = true;
};

static_assert(tessoru_core::voice::VoiceScorer<JpVoiceScorer>);
static_assert(tessoru_core::pitch::PitchScorer<JpVoiceScorer>);

// The vocabulary id of every character of `text`, the unknown id for characters it lacks.
std::vector<std::uint64_t> text_to_ids(std::string_view text, const JpVoiceScorer& scorer);

}  // namespace tessoru_score_jp
