#pragma once
// The sync status that the Settings screen and the settings dot read. Cloud sync itself is not part
// of this build, so the status reports what the application holds: whether the backend is
// configured, the signed-in session (none until sync exists), the switch and the last sync time.

#include "app/invoke.h"
#include "app/records.h"

namespace tessoru {

struct AppState;

SyncStatusDto sync_status(AppState& state);

namespace settings_commands {
Outcome sync_status(Invocation& inv);
}  // namespace settings_commands

}  // namespace tessoru
