#pragma once
// The commands of the cloud account and sync card: the status, sign-in and sign-out, the switch
// and the manual run.

#include "app/router/invoke.h"
#include "app/router/records.h"

namespace tessoru {

struct AppState;

SyncStatusDto sync_status(AppState& state);

namespace sync_commands {
Outcome sync_status(Invocation& inv);
Outcome sync_sign_in(Invocation& inv);  // on the blocking pool
Outcome sync_sign_out(Invocation& inv);
Outcome set_sync_enabled(Invocation& inv);  // preference sync_enabled "1" / "0"
Outcome sync_now(Invocation& inv);          // on the blocking pool
}  // namespace sync_commands

}  // namespace tessoru
