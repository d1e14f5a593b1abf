/*
 * Adapts two commands to the state-level functions of the same names; the `tessoru::`
 * qualification keeps each call from finding the handler itself.
 */
#include "app/settings/cloud_key_commands.h"

#include <string>

#include "app/state/secrets.h"

namespace tessoru::secret_commands {

Outcome set_cloud_key(Invocation& inv) {
  return answer(tessoru::set_cloud_key(inv.state(), inv.get<std::string>("value")));
}

Outcome cloud_key_status(Invocation& inv) {
  return answer(tessoru::cloud_key_status(inv.state()));
}

}  // namespace tessoru::secret_commands
