#include "app/speech/speech_commands.h"

#include <vector>

#include "app/router/records.h"
#include "app/state/app_state.h"
#include "core/clock.h"
#include "store/sqlite_store.h"

namespace tessoru::speech_commands {

Outcome speak(Invocation&) { return fail("发音模型尚未就绪或资源缺失"); }

Outcome fsi_voice_rescore(Invocation& inv) {
  // Every attempt counts as speaking practice, whether or not it can be scored.
  if (const auto& store = inv.state().store) (void)store->bump_stat(today_day(), "speak", 1);
  return answer(VoiceVerdictDto::abstain());
}

Outcome pitch_contour(Invocation&) { return answer(std::vector<MoraPitchDto>{}); }

}  // namespace tessoru::speech_commands
