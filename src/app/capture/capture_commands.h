#pragma once
// The capture permission commands: the state, the guide window with its watcher, the icon drag.

#include "app/router/invoke.h"

namespace tessoru::capture_commands {

Outcome capture_permission(Invocation& inv);
Outcome capture_permission_guide(Invocation& inv);
Outcome capture_permission_drag(Invocation& inv);

}  // namespace tessoru::capture_commands
