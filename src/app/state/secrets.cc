/*
 * Keeps credentials as a string map in one file and builds the loading, changing and reporting of
 * the language-model key on it. A change reads the map, edits it and writes it back while holding
 * `file_mutex`; `get` takes no part in that lock and relies on the rename to see a whole file. The
 * root sits in a function-local static with a lock of its own, and `set_root` has to run before
 * anything can be stored. At run time the key is read from the state's slot, so `set_cloud_key`
 * updates the file first and the slot last.
 */
#include "app/state/secrets.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/state/app_state.h"
#include "app/state/log.h"
#include "base/json_depth.h"
#include "base/replace_file.h"
#include "base/unicode.h"
#include "store/sqlite_store.h"

namespace tessoru {

namespace fs = std::filesystem;
namespace unicode = tessoru_base::unicode;

namespace secrets {
namespace {

using Map = std::map<std::string, std::string, std::less<>>;

std::mutex& root_mutex() {
  static std::mutex m;
  return m;
}
std::optional<fs::path>& root_slot() {
  static std::optional<fs::path> root;
  return root;
}
// Held from reading the file to the end of a write.
std::mutex& file_mutex() {
  static std::mutex m;
  return m;
}

std::string os_error(int err) {
  return std::system_category().message(err);
}

Map read_map(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto doc = tessoru_base::json::parse_bounded<nlohmann::json>(text);
  if (doc.is_discarded() || !doc.is_object()) return {};
  Map map;
  for (const auto& [key, value] : doc.items()) {
    // One member that is not a string empties the whole result: {"a":"x","b":1} reads the same as
    // a missing file.
    if (!value.is_string()) return {};
    map[key] = value.get<std::string>();
  }
  return map;
}

std::expected<void, std::string> write_map(const fs::path& file, const Map& map) {
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [key, value] : map) doc[key] = value;
  // With the `replace` handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
  // would throw out of this function.
  const std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);

  // Written whole beside the old file and renamed over it, the owner's alone from the start.
  if (auto written = tessoru_base::replace_file(file, text, 0600, /*force_mode=*/true); !written) {
    return std::unexpected(fmt::format("写凭据文件失败:{}", written.error()));
  }
  return {};
}

}  // namespace

void set_root(const fs::path& root) {
  std::lock_guard lock(root_mutex());
  if (!root_slot()) root_slot() = root;
}

std::optional<fs::path> file_path() {
  std::lock_guard lock(root_mutex());
  if (!root_slot()) return std::nullopt;
  return *root_slot() / kFileName;
}

std::optional<std::string> get(std::string_view key) {
  const auto file = file_path();
  if (!file) return std::nullopt;
  Map map = read_map(*file);
  const auto it = map.find(key);
  // Trimming serves only the test for blank; the value goes out with its surrounding blanks.
  if (it == map.end() || unicode::trim(it->second).empty()) return std::nullopt;
  return std::move(it->second);
}

std::expected<void, std::string> set(std::string_view key, std::string_view value) {
  const auto file = file_path();
  if (!file) return std::unexpected(std::string("数据目录还没就位"));
  std::lock_guard lock(file_mutex());
  Map map = read_map(*file);
  map[std::string(key)] = std::string(value);
  return write_map(*file, map);
}

std::expected<void, std::string> remove(std::string_view key) {
  const auto file = file_path();
  if (!file) return {};
  std::lock_guard lock(file_mutex());
  Map map = read_map(*file);
  const auto it = map.find(key);
  // Returns before any write, so removing an absent key neither rewrites the file nor creates one.
  if (it == map.end()) return {};
  map.erase(it);
  if (!map.empty()) return write_map(*file, map);
  // A file that is already gone is the wanted result, so ENOENT counts as success.
  if (::unlink(file->c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(fmt::format("删凭据文件失败:{}", os_error(errno)));
  }
  return {};
}

std::vector<std::string> legacy_keychain_items() {
  return {};
}

}  // namespace secrets

std::optional<std::string> load_cloud_key(tessoru_store::SqliteStore* store) {
  if (auto key = secrets::get(secrets::kCloudKey)) return key;
  if (store == nullptr) return std::nullopt;
  auto legacy = store->get_pref("deepseek_key");
  if (!legacy || unicode::trim(*legacy).empty()) return std::nullopt;
  // When the write fails, the preference stays: the caller still gets the key now, and the next
  // load tries the move again.
  if (secrets::set(secrets::kCloudKey, *legacy)) store->delete_pref("deepseek_key");
  return legacy;
}

void note_legacy_keychain(tessoru_store::SqliteStore* store) {
  // Tested here as well as in the overload, so the item list is not even asked for once the mark
  // is set.
  if (store == nullptr || store->get_pref("mac_keychain_checked")) return;
  note_legacy_keychain(store, secrets::legacy_keychain_items());
}

void note_legacy_keychain(tessoru_store::SqliteStore* store,
                          const std::vector<std::string>& items) {
  if (store == nullptr || store->get_pref("mac_keychain_checked")) return;
  // Set before the items are examined, so the check counts as done even when there is nothing to
  // report.
  store->set_pref("mac_keychain_checked", "1");
  std::string names;
  for (const auto& name : items) {
    // A credential the file already holds needs no notice: items a, b and c with b stored give
    // "a,c".
    if (secrets::get(name)) continue;
    if (!names.empty()) names += ',';
    names += name;
  }
  if (names.empty()) return;
  store->set_pref("mac_keychain_notice", names);
  log_line(
      "[tessoru] 钥匙串里有老版本留下的凭据({}),mac 版已改用本地文件保存,需要重新登录 / 填写一次",
      names);
}

std::optional<std::string> language_model_key(AppState& state) {
  std::optional<std::string> key = state.cloud_key.with_or(
      std::optional<std::string>(), [](const std::optional<std::string>& slot) { return slot; });
  // The environment is consulted on each call but only for an empty slot, so a key set by the
  // learner wins over the variable.
  if (!key) {
    if (const char* env = std::getenv("DEEPSEEK_API_KEY")) key = std::string(env);
  }
  if (!key || unicode::trim(*key).empty()) return std::nullopt;
  return key;
}

std::expected<void, std::string> set_cloud_key(AppState& state, std::string_view value) {
  // A value of nothing but blanks becomes empty here and so means removal, not a stored blank key.
  const std::string key(unicode::trim(value));
  if (!key.empty()) {
    if (auto saved = secrets::set(secrets::kCloudKey, key); !saved) {
      return std::unexpected(fmt::format("无法保存到本地凭据文件: {}", saved.error()));
    }
  } else if (auto removed = secrets::remove(secrets::kCloudKey); !removed) {
    return std::unexpected(removed.error());
  }
  // Reached only after the file was changed, so a failed write leaves preference and slot as they
  // were. The preference has to go on removal too, or the next `load_cloud_key` would find the old
  // key there and bring it back.
  if (state.store) state.store->delete_pref("deepseek_key");
  state.cloud_key.with([&](std::optional<std::string>& slot) {
    slot = key.empty() ? std::nullopt : std::optional<std::string>(key);
  });
  return {};
}

bool cloud_key_status(AppState& state) {
  // Only the presence of a key leaves the slot, not the key itself.
  const bool held = state.cloud_key.with_or(
      false, [](const std::optional<std::string>& slot) { return slot.has_value(); });
  if (held) return true;
  const char* env = std::getenv("DEEPSEEK_API_KEY");
  return env != nullptr && !unicode::trim(env).empty();
}

namespace secrets_testing {
void reset() {
  std::lock_guard lock(secrets::root_mutex());
  secrets::root_slot().reset();
}
}  // namespace secrets_testing

}  // namespace tessoru
