#pragma once
// Speech commands of this build, which has no speech engine and no pronunciation scorer: `speak`
// answers that the engine is not ready, `fsi_voice_rescore` counts the attempt and abstains, and
// `pitch_contour` answers no contour — what each does while its model is absent.

#include "app/router/invoke.h"

namespace tessoru::speech_commands {

Outcome speak(Invocation& inv);
Outcome fsi_voice_rescore(Invocation& inv);
Outcome pitch_contour(Invocation& inv);

}  // namespace tessoru::speech_commands
