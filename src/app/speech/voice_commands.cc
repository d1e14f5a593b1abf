// `fsi_voice_rescore` and `pitch_contour`: recordings from the page to the pronunciation scorer.
// While the scorer is absent (still loading, or its load failed) both answer their placeholders,
// an abstention and an empty contour; so does a scoring task that ends abruptly.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/router/records.h"
#include "app/speech/pcm_base64.h"
#include "app/speech/speech_commands.h"
#include "app/state/app_state.h"
#include "core/clock.h"
#include "core/pitch_levels.h"
#include "score-jp/jp_voice_scorer.h"
#include "store/sqlite_store.h"

namespace tessoru::speech_commands {
namespace {

using tessoru_core::voice::Recording;
using tessoru_core::voice::VoiceVerdict;

VoiceVerdictDto verdict_dto(const VoiceVerdict& verdict) {
  if (verdict.abstained()) return VoiceVerdictDto::abstain();
  return {"confident", verdict.pick->picked, verdict.pick->confidence};
}

std::vector<MoraPitchDto> contour_dto(const std::vector<tessoru_core::pitch::MoraPitch>& moras) {
  const auto levels = tessoru_core::pitch::relative_levels(moras);
  std::vector<MoraPitchDto> out;
  out.reserve(moras.size());
  for (std::size_t i = 0; i < moras.size(); ++i) {
    out.push_back(
        {moras[i].mora, moras[i].f0, std::string(tessoru_core::pitch::level_name(levels[i]))});
  }
  return out;
}

}  // namespace

Outcome fsi_voice_rescore(Invocation& inv) {
  // Every attempt counts as speaking practice, whether or not it can be scored.
  if (const auto& store = inv.state().store) (void)store->bump_stat(today_day(), "speak", 1);
  auto done =
      inv.blocking([slot = inv.state().voice_scorer, audio = inv.get<std::string>("audioB64"),
                    rate = inv.get<std::uint32_t>("sampleRate"),
                    candidates = inv.get<std::vector<std::string>>("candidates")] {
        const auto* scorer = slot ? slot->get() : nullptr;
        if (!scorer) return VoiceVerdict::abstain();
        return scorer->rescore(Recording{b64_to_pcm(audio), rate}, candidates);
      });
  return answer(verdict_dto(done ? *done : VoiceVerdict::abstain()));
}

Outcome pitch_contour(Invocation& inv) {
  auto done = inv.blocking(
      [slot = inv.state().voice_scorer, audio = inv.get<std::string>("audioB64"),
       rate = inv.get<std::uint32_t>("sampleRate"), target = inv.get<std::string>("target")] {
        const auto* scorer = slot ? slot->get() : nullptr;
        if (!scorer) return std::vector<tessoru_core::pitch::MoraPitch>{};
        return scorer->contour(Recording{b64_to_pcm(audio), rate}, target);
      });
  return answer(contour_dto(done ? *done : std::vector<tessoru_core::pitch::MoraPitch>{}));
}

}  // namespace tessoru::speech_commands
