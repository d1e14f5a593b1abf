#pragma once
// One sync run: this machine's saved Japanese words and the account's cloud copy brought together.
//
// Steps, in this order (each aborting step ends the run with its message; what earlier steps did
// stays done):
//   0. refresh the session when it is about to expire;
//   1. send local deletions (PATCH by key and language), then drop the tombstones sent;
//   2. download the content map (none yet: empty);
//   3. import cloud-only words with their cards (and example sentences);
//   6. pull card changes made elsewhere and apply them;
//   4. upload every local card;
//   5. upload the content map built from the words as they now are;
//   7. upload up to 30 cached speech files not uploaded for this account before;
//   8. statistics and practice counters (a failure here is only reported on standard error).
// The pull comes before the uploads so that another machine's newer change is applied here rather
// than overwritten, and so that a word deleted elsewhere is not uploaded again.
//
// Which card wins (here, and so on every machine): a card that holds a review beats one that was
// never reviewed; otherwise the later change time (`changed_at`), then the greater card JSON text.
// A deleted row beats every local word saved here no later than the deletion (a review alone does
// not bring a deleted word back; saving it again does).
//
// Rows are stamped when sent: a word changed or saved since this machine's last upload, or one
// whose cloud row lost to it, goes with `updated_at` = max(now, newest stamp seen + 1), so a change
// that reaches the cloud late is still seen by every cursor, and is strictly newer than the row it
// replaces (a backend that keeps only newer rows accepts it). Other words go with the stamp of
// their cloud row as last sent or received, so that a backend that keeps every write never takes a
// row back to an older stamp that another machine's cursor has passed. The card cursor keeps a
// 600-second overlap: machines' clocks may be off true time by up to 300 seconds each.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sync/content_map.h"
#include "sync/records.h"
#include "sync/report.h"
#include "sync/session.h"

namespace tessoru_store {
class SqliteStore;
}
namespace tessoru_accent_jp {
class AccentDict;
}

namespace tessoru::sync {

struct RunOptions {
  std::filesystem::path cache_dir;  // the speech cache, tts-cache in the data root
  bool upload_audio = true;
  const tessoru_accent_jp::AccentDict* accent = nullptr;  // while loaded
  std::string machine_id;
};

// The run; `session` may be refreshed on the way (the caller stores it back).
std::expected<SyncReport, std::string> sync_now(const SessionEnv& env, Session& session,
                                                tessoru_store::SqliteStore& store,
                                                const RunOptions& options);

struct PullResult {
  std::uint64_t applied = 0;
  std::int64_t cursor = 0;  // the newest updated_at among the rows handled
  std::set<std::string> lost;  // keys whose cloud row lost to the local word: send them again
  std::size_t resaved = 0;     // words given the later save time of their cloud row
};
// Applies pulled rows in order: a row that wins over the local word (see above) deletes it
// (deleted rows) or replaces its card, but only while the word is unchanged since `local` was read;
// rows for unknown words or that lose are skipped but move the cursor; unreadable rows (or cards)
// move nothing. A store failure stops at once. The stamps of rows written here, or equal to the
// local word, are recorded as the words' cloud stamps.
PullResult apply_pull(const std::vector<std::optional<CardRow>>& rows, const LocalKeyMap& local,
                      tessoru_store::SqliteStore& store, std::int64_t cursor);

// Asks the backend to delete the account's cloud data; on success every cursor goes back to "0".
std::expected<void, std::string> wipe_remote(const SessionEnv& env, Session& session,
                                             tessoru_store::SqliteStore& store);

}  // namespace tessoru::sync
