#pragma once
// What the page asks of the transcription before starting one: whether one is running and whether
// the recogniser is on disk.

#include "app/router/invoke.h"

namespace tessoru::asr_commands {

Outcome asr_state(Invocation& inv);        // the transcription-running flag
Outcome asr_model_ready(Invocation& inv);  // the recogniser is on disk (directory or archive)

}  // namespace tessoru::asr_commands
