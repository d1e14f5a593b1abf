#pragma once
// The transcription commands: starting a transcription or a refinement of a video on its own
// thread, saving the learner's draft, and what the page asks before starting one (whether one is
// running, whether the recogniser is on disk).

#include "app/router/invoke.h"

namespace tessoru::asr_commands {

Outcome video_transcribe(Invocation& inv);  // path; events "asr-progress"
Outcome video_refine(Invocation& inv);      // path, cues, fromMs; events "asr-refine"
Outcome asr_save_state(Invocation& inv);    // path, cues, quick, refined → stored
Outcome asr_state(Invocation& inv);         // the transcription-running flag
Outcome asr_model_ready(Invocation& inv);   // the recogniser is on disk (directory or archive)

}  // namespace tessoru::asr_commands
