#pragma once
// Daily statistics and practice counters between machines: each machine sends its own rows
// (tagged with its machine identifier) and keeps the other machines' rows beside its own.
//
// Two cursors: `stat_sent_cursor` for own rows sent (rows of its own second are sent again, so a
// change made in the second of the last send is not missed), and `stat_cursor` for other machines'
// rows applied here; a later stamp from elsewhere therefore never hides an own change.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "sync/session.h"

namespace tessoru_store {
class SqliteStore;
}

namespace tessoru::sync {

// GET /rest/v1/{query}: the answer's body, "拉取统计失败:{}" or "拉取统计失败({})".
std::expected<std::string, std::string> pull_stats(const Session& session, std::string_view query);

// Sends own rows, pulls and applies the other machines' rows; answers the new `stat_cursor`.
// Own rows go with `updated_at` = the time of sending (`now`, this machine's clock), and never
// below the stamp of the last send + 1: a row that reaches the cloud late is still seen by every
// other machine's cursor, and a row changed in the second of the last send still replaces the
// stored one at a backend that keeps only newer rows.
std::expected<std::int64_t, std::string> sync_stats(const Session& session,
                                                    tessoru_store::SqliteStore& store,
                                                    std::string_view machine_id, std::int64_t now);

}  // namespace tessoru::sync
