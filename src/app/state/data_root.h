#pragma once
// The data root `.tessoru` in the home directory and its migration from the earlier layout
// (`.tessor`, the shell's per-application folders and the database name `tessor.db`).
//
// Every move is best effort and never replaces an entry that already exists: a failure leaves
// things where they were and the start goes on.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessoru {

namespace fs = std::filesystem;

inline constexpr std::string_view kDataRootName = ".tessoru";
inline constexpr std::string_view kLegacyRootName = ".tessor";
inline constexpr std::string_view kAppIdentifier = "com.tessoru.app";
inline constexpr std::string_view kLegacyAppIdentifier = "com.tessor.app";
inline constexpr std::string_view kDatabaseName = "tessoru.db";
inline constexpr std::string_view kLegacyDatabaseName = "tessor.db";

// Renames `from` to `to` without ever replacing an existing `to`. Answers the system's error text.
std::expected<void, std::string> rename_no_replace(const fs::path& from, const fs::path& to);

// Up to 12 attempts of rename_no_replace, pausing `pause` after every failed one (also the last).
// Answers success at once, or the last attempt's error.
std::expected<void, std::string> rename_with_retry(
    const fs::path& from, const fs::path& to,
    std::chrono::milliseconds pause = std::chrono::milliseconds(250));

struct ChosenRoot {
  fs::path root;
  std::optional<std::string> message;  // for the log, without the "[tessoru] " prefix
};

// Picks the data root, moving the legacy root into place when only the legacy root exists.
ChosenRoot choose_data_root(const fs::path& current, const std::optional<fs::path>& legacy,
                            std::chrono::milliseconds pause = std::chrono::milliseconds(250));

// The folder that will be the data root, chosen before the setup step moves anything: the current
// root, or the legacy one while only that exists (its move keeps what is open in it). Nothing is
// created or moved here.
fs::path expected_data_root(const std::optional<fs::path>& home);

// Moves the legacy root's `assets` folder into the data root when the data root has none.
std::optional<std::string> adopt_legacy_assets(
    const fs::path& data_root, const std::optional<fs::path>& legacy_root,
    std::chrono::milliseconds pause = std::chrono::milliseconds(250));

// The home directory: $HOME when set and not empty, else the password database's entry.
std::optional<fs::path> home_dir();

// The shell's application-data folder: $XDG_DATA_HOME/com.tessoru.app, where an absolute
// XDG_DATA_HOME is given, else ~/.local/share/com.tessoru.app.
std::optional<fs::path> app_data_dir(const std::optional<fs::path>& home);

// A path for messages: its bytes with invalid UTF-8 replaced by U+FFFD.
std::string display_path(const fs::path& path);

// Moves `name` (the database) from `from_dir` to `to_dir` under `to_name`, together with its
// "-wal" and "-shm" companions, or nothing at all: nothing moves when any target name exists, and a
// companion that cannot be moved puts back what had moved. Answers whether the database moved.
bool move_database_set(const fs::path& from_dir, std::string_view name, const fs::path& to_dir,
                       std::string_view to_name);

// The data-root steps of the setup step, up to the opening of the store: chooses and creates the
// root, opens the log with `version`, logs the migration messages, adopts legacy assets and moves a
// legacy database into the root. `home` none means the home directory is unknown; `app_data` none
// means the shell's application-data folder cannot be resolved. Answers the data root.
struct DataRootInputs {
  std::optional<fs::path> home;
  std::optional<fs::path> app_data;
  std::string version;
  std::chrono::milliseconds pause = std::chrono::milliseconds(250);
};
fs::path prepare_data_root(const DataRootInputs& in);

}  // namespace tessoru
