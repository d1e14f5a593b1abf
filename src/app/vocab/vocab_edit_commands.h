#pragma once
// The small edits of one saved word: its removal, its tags and its learning flag.

#include "app/router/invoke.h"

namespace tessoru::vocab_edit_commands {

Outcome set_vocab_tags(Invocation& inv);      // the tag string as sent
Outcome remove_vocab(Invocation& inv);        // deletes the saved word
Outcome set_vocab_learning(Invocation& inv);  // the word's learning flag

}  // namespace tessoru::vocab_edit_commands
