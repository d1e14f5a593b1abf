#pragma once
// The preferences in which a machine remembers how far it has synchronised with the account.
//
// sync_cursor: newest `updated_at` of card rows seen. stat_cursor: newest change time of other
// machines' statistics applied here. stat_sent_cursor: newest change time of this machine's own
// statistics sent. sync_sent_at: this machine's time of its last card upload (words changed or
// saved in or after that second are sent as changed). stat_sent_stamp: the `updated_at` of the
// last statistics upload. sync_audio_sent: the speech files uploaded for the account, one key a
// line. A cursor that is absent or unparsable counts as 0.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace tessoru_store {
class SqliteStore;
}

namespace tessoru::sync {

inline constexpr std::string_view kSyncCursor = "sync_cursor";
inline constexpr std::string_view kStatCursor = "stat_cursor";
inline constexpr std::string_view kStatSentCursor = "stat_sent_cursor";
inline constexpr std::string_view kAudioSent = "sync_audio_sent";
inline constexpr std::string_view kSyncSentAt = "sync_sent_at";
inline constexpr std::string_view kStatSentStamp = "stat_sent_stamp";

std::int64_t read_cursor(tessoru_store::SqliteStore& store, std::string_view key);
void write_cursor(tessoru_store::SqliteStore& store, std::string_view key, std::int64_t value);

std::set<std::string> read_audio_sent(tessoru_store::SqliteStore& store);
void write_audio_sent(tessoru_store::SqliteStore& store, const std::set<std::string>& keys);

// The card cursor goes back to "0", and with it the record of uploaded speech (the next run starts
// the account over). Used by the sign-out and the wipe.
void restart_card_progress(tessoru_store::SqliteStore& store);

}  // namespace tessoru::sync
