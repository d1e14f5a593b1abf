#pragma once
// Speech commands: `speak` renders a text through the speech cache on the blocking pool.
// `fsi_voice_rescore` (counts the attempt, then rescoring) and `pitch_contour` run the
// pronunciation scorer on the blocking pool (voice_commands.cc).

#include "app/router/invoke.h"

namespace tessoru::speech_commands {

// text, lang, speed (1.0 when absent), delivery ("word" for word mode): SpeakDto or the message.
Outcome speak(Invocation& inv);
Outcome fsi_voice_rescore(Invocation& inv);
Outcome pitch_contour(Invocation& inv);

}  // namespace tessoru::speech_commands
