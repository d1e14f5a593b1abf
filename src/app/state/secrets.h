#pragma once
// The credentials file and the language-model key.
//
// The two credentials (the cloud account's refresh token and the learner's language-model key)
// live in `secrets.json` in the data root: one JSON object of strings, pretty-printed with its
// members in ascending key order, mode 0600. Every change reads the whole file, changes one member
// and writes it back through "secrets.json.tmp" and a rename, under one process-wide lock, so two
// changes from different threads never lose each other and a reader always sees a whole file. An
// unreadable or malformed file reads as empty. Nothing here writes a credential to the log.
//
// The language-model key in `AppState` is loaded once at start-up (`load_cloud_key`) and replaced
// only by the command `set_cloud_key`.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessoru_store {
class SqliteStore;
}

namespace tessoru {

struct AppState;

namespace secrets {

inline constexpr std::string_view kFileName = "secrets.json";
inline constexpr std::string_view kCloudKey = "deepseek_api_key";
inline constexpr std::string_view kRefreshToken = "sync_refresh_token";

// Hands the data root over once; later calls keep the first root.
void set_root(const std::filesystem::path& root);
// The file's path; nothing before the root is known.
std::optional<std::filesystem::path> file_path();

// The stored value, exactly as stored; nothing without a root, for an absent key or a blank value.
std::optional<std::string> get(std::string_view key);
// Inserts or replaces one member. "数据目录还没就位" without a root; "写凭据文件失败:{}" when the
// file cannot be written, the old file then left as it was.
std::expected<void, std::string> set(std::string_view key, std::string_view value);
// Removes one member; removing the last one removes the file. Succeeds without a root or when the
// key is absent; "删凭据文件失败:{}" when the file cannot be removed.
std::expected<void, std::string> remove(std::string_view key);

// Names of the credentials an earlier version left in the system key chain. That key chain only
// exists on macOS (probed there with /usr/bin/security); here there is none, so the list is empty.
std::vector<std::string> legacy_keychain_items();

}  // namespace secrets

// The key from the credentials file; else, with a store, a non-blank legacy preference
// "deepseek_key", moved into the file (the preference is deleted once the move succeeded).
std::optional<std::string> load_cloud_key(tessoru_store::SqliteStore* store);

// The one-time check for credentials an earlier version left in the key chain; with a store and
// only while "mac_keychain_checked" is absent. Never fails.
void note_legacy_keychain(tessoru_store::SqliteStore* store);
// The same with the key chain's items given (`legacy_keychain_items` answers them otherwise).
void note_legacy_keychain(tessoru_store::SqliteStore* store, const std::vector<std::string>& items);

// The key the language-model features use: the key held in the state, else the environment
// variable DEEPSEEK_API_KEY; nothing when neither holds a value that is not blank.
std::optional<std::string> language_model_key(AppState& state);

// What the commands set_cloud_key and cloud_key_status do, on the state.
std::expected<void, std::string> set_cloud_key(AppState& state, std::string_view value);
bool cloud_key_status(AppState& state);

namespace secrets_testing {
// Forgets the data root, so a test can hand over another. Tests only.
void reset();
}  // namespace secrets_testing

}  // namespace tessoru
