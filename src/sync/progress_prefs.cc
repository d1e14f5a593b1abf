/*
 * Stores synchronisation progress as text preferences and reads it back leniently, so that a
 * missing or damaged value means starting over rather than an error. Results of the store's writes
 * are ignored.
 */
#include "sync/progress_prefs.h"

#include <charconv>

#include "store/sqlite_store.h"

namespace tessoru::sync {

std::int64_t read_cursor(tessoru_store::SqliteStore& store, std::string_view key) {
  const auto text = store.get_pref(key);
  if (!text) return 0;
  std::int64_t v = 0;
  const char* end = text->data() + text->size();
  auto [p, ec] = std::from_chars(text->data(), end, v);
  // The whole text must be a number in range: "12x" counts as 0, not as 12.
  if (ec != std::errc() || p != end) return 0;
  return v;
}

void write_cursor(tessoru_store::SqliteStore& store, std::string_view key, std::int64_t value) {
  (void)store.set_pref(key, std::to_string(value));
}

std::set<std::string> read_audio_sent(tessoru_store::SqliteStore& store) {
  std::set<std::string> out;
  const auto text = store.get_pref(kAudioSent);
  if (!text) return out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    // Without a further newline this takes the rest, so an unterminated last line still counts.
    const std::string_view line = rest.substr(0, nl);
    if (!line.empty()) out.emplace(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return out;
}

void write_audio_sent(tessoru_store::SqliteStore& store, const std::set<std::string>& keys) {
  std::string text;
  for (const auto& k : keys) text.append(k).push_back('\n');
  (void)store.set_pref(kAudioSent, text);
}

// The statistics cursors are left alone.
void restart_card_progress(tessoru_store::SqliteStore& store) {
  (void)store.set_pref(kSyncCursor, "0");
  (void)store.delete_pref(kSyncSentAt);
  (void)store.delete_pref(kAudioSent);
}

}  // namespace tessoru::sync
