#pragma once
// The commands handled entirely by the command layer, with no handler of their own elsewhere.

#include "app/invoke.h"

namespace tessoru::router_commands {

Outcome asr_state(Invocation& inv);           // the transcription-running flag
Outcome asr_model_ready(Invocation& inv);     // the recogniser is on disk (directory or archive)
Outcome set_sync_enabled(Invocation& inv);    // preference sync_enabled "1" / "0"
Outcome set_vocab_tags(Invocation& inv);      // the tag string as sent
Outcome remove_vocab(Invocation& inv);        // deletes the saved word
Outcome set_vocab_learning(Invocation& inv);  // the word's learning flag

}  // namespace tessoru::router_commands
