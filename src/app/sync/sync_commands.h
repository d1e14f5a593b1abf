#pragma once
// The sync status that the Settings screen and the settings dot read, and the switch of the
// background syncs. Cloud sync itself is not part of this build, so the status reports what the
// application holds: whether the backend is configured, the signed-in session (none until sync
// exists), the switch and the last sync time.

#include "app/router/invoke.h"
#include "app/router/records.h"

namespace tessoru {

struct AppState;

SyncStatusDto sync_status(AppState& state);

namespace sync_commands {
Outcome sync_status(Invocation& inv);
Outcome set_sync_enabled(Invocation& inv);  // preference sync_enabled "1" / "0"
}  // namespace sync_commands

}  // namespace tessoru
