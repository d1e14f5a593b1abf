#pragma once
// The language-model key as the Settings screen sets it and asks for it.

#include "app/router/invoke.h"

namespace tessoru::secret_commands {

Outcome set_cloud_key(Invocation& inv);
Outcome cloud_key_status(Invocation& inv);

}  // namespace tessoru::secret_commands
