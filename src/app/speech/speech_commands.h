#pragma once
// Speech commands. This build has no speech engine: `speak` answers that the engine is not ready.
// `fsi_voice_rescore` (counts the attempt, then rescoring) and `pitch_contour` run the
// pronunciation scorer on the blocking pool (voice_commands.cc).

#include "app/router/invoke.h"

namespace tessoru::speech_commands {

Outcome speak(Invocation& inv);
Outcome fsi_voice_rescore(Invocation& inv);
Outcome pitch_contour(Invocation& inv);

}  // namespace tessoru::speech_commands
