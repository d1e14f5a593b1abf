#pragma once
// The accent-pattern command: the pitch of a Japanese text, mora by mora.

#include "app/router/invoke.h"

namespace tessoru::accent_commands {

Outcome accent_pattern(Invocation& inv);

}  // namespace tessoru::accent_commands
