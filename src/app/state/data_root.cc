/*
 * Settles which folder holds the application's data and brings files from older locations into it.
 * prepare_data_root drives the sequence: choose the root, restrict it to its owner, open the log,
 * adopt assets, then move and rename the database. The moves rest on rename_no_replace; the root
 * and the legacy root's assets go through the retrying form, while database files are tried once
 * and rolled back as a set. The entry checks made beforehand decide whether a step applies, so a
 * later start can pick up a step that failed.
 */
#include "app/state/data_root.h"

#include <fcntl.h>
#include <pwd.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/state/log.h"
#include "base/owner_only.h"

namespace tessoru {
namespace {

constexpr int kRenameAttempts = 12;

std::string errno_text(int err) {
  return std::system_category().message(err);
}

// Any kind of entry, dangling symbolic links included.
bool entry_exists(const fs::path& p) {
  // symlink_status looks at the link itself, not its target. An entry whose status cannot be read
  // counts as absent.
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

std::string suffixed(std::string_view name, std::string_view suffix) {
  return std::string(name) + std::string(suffix);
}

// SQLite's write-ahead log can hold committed data not yet in the main file, so these must travel
// with the database under matching names.
constexpr std::string_view kCompanions[] = {"-wal", "-shm"};

}  // namespace

std::expected<void, std::string> rename_no_replace(const fs::path& from, const fs::path& to) {
  // The kernel tests for the target and renames in one step, so an entry that appears at the last
  // moment is not overwritten.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // The file system does not offer the no-replace flag: check, then rename.
    if (entry_exists(to)) return std::unexpected(errno_text(EEXIST));
    if (std::rename(from.c_str(), to.c_str()) == 0) return {};
    err = errno;
  }
  return std::unexpected(errno_text(err));
}

// Every error is retried, even an existing target. With the default pause of 250 ms, a lasting
// failure blocks the calling thread for about 12 * 250 ms = 3 seconds.
std::expected<void, std::string> rename_with_retry(const fs::path& from, const fs::path& to,
                                                   std::chrono::milliseconds pause) {
  std::string last;
  for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
    auto r = rename_no_replace(from, to);
    if (r) return {};
    last = r.error();
    std::this_thread::sleep_for(pause);
  }
  return std::unexpected(last);
}

ChosenRoot choose_data_root(const fs::path& current, const std::optional<fs::path>& legacy,
                            std::chrono::milliseconds pause) {
  // The current root wins whenever it exists, even beside a legacy one, and also when neither
  // exists yet; the caller then creates it.
  if (!legacy || entry_exists(current) || !entry_exists(*legacy)) return {current, std::nullopt};
  if (auto r = rename_with_retry(*legacy, current, pause); !r) {
    // Staying on the legacy root keeps the existing data in use. The current root is still absent,
    // so the next start tries the move again.
    return {*legacy, fmt::format("数据目录迁移失败({}),本次沿用 {},下次启动再迁", r.error(),
                                 display_path(*legacy))};
  }
  return {current,
          fmt::format("数据目录已迁移:{} → {}", display_path(*legacy), display_path(current))};
}

// Must apply the same tests as choose_data_root, or code that runs before setup would look in a
// different folder from the one setup picks.
fs::path expected_data_root(const std::optional<fs::path>& home) {
  const fs::path current = home ? *home / kDataRootName : fs::path(kDataRootName);
  if (!home || entry_exists(current)) return current;
  const fs::path legacy = *home / kLegacyRootName;
  return entry_exists(legacy) ? legacy : current;
}

std::optional<std::string> adopt_legacy_assets(const fs::path& data_root,
                                               const std::optional<fs::path>& legacy_root,
                                               std::chrono::milliseconds pause) {
  // The two are equal when the root's own move failed and the legacy folder stayed in use; its
  // assets are then already in place.
  if (!legacy_root || *legacy_root == data_root) return std::nullopt;
  const fs::path from = *legacy_root / "assets";
  const fs::path to = data_root / "assets";
  if (entry_exists(to) || !entry_exists(from)) return std::nullopt;
  if (auto r = rename_with_retry(from, to, pause); !r) {
    return fmt::format("旧目录里的模型搬不过来({}),将重新下载", r.error());
  }
  return fmt::format("从旧目录搬回模型与词典:{} → {}", display_path(from), display_path(to));
}

std::optional<fs::path> home_dir() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return fs::path(h);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no size, so 16384 bytes serve as the fallback.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* out = nullptr;
  // A user without an entry gives result 0 with out left null, so both are tested. The strings in
  // pw point into buf; building the path copies them before buf goes away.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out != nullptr &&
      out->pw_dir != nullptr && *out->pw_dir != '\0') {
    return fs::path(out->pw_dir);
  }
  return std::nullopt;
}

std::optional<fs::path> app_data_dir(const std::optional<fs::path>& home) {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && *x == '/') {
    return fs::path(x) / kAppIdentifier;
  }
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / kAppIdentifier;
}

std::string display_path(const fs::path& path) {
  const std::string& s = path.native();
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  std::string out;
  out.reserve(s.size());
  for (int32_t i = 0; i < n;) {
    const int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i forward by at least one byte and sets c negative for an ill-formed sequence.
    // The bytes 'a', 0xFF, 'b' thus become 'a', U+FFFD, 'b'.
    U8_NEXT(p, i, n, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

bool move_database_set(const fs::path& from_dir, std::string_view name, const fs::path& to_dir,
                       std::string_view to_name) {
  const fs::path db = from_dir / name;
  if (!entry_exists(db)) return false;
  if (entry_exists(to_dir / to_name)) return false;
  // A leftover "-wal" or "-shm" at the target would be paired with the arriving database, so it
  // blocks the move before anything is touched.
  for (auto suffix : kCompanions) {
    if (entry_exists(to_dir / suffixed(to_name, suffix))) return false;
  }
  if (!rename_no_replace(db, to_dir / to_name)) return false;
  // Records each completed rename for the rollback. If the database and "-wal" have moved and
  // "-shm" fails, "-wal" goes back first, then the database.
  std::vector<std::pair<fs::path, fs::path>> moved = {{db, to_dir / to_name}};
  for (auto suffix : kCompanions) {
    const fs::path from = from_dir / suffixed(name, suffix);
    if (!entry_exists(from)) continue;
    const fs::path to = to_dir / suffixed(to_name, suffix);
    if (!rename_no_replace(from, to)) {
      // Put the set back together where it was, newest move first.
      for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        (void)rename_no_replace(it->second, it->first);
      }
      return false;
    }
    moved.emplace_back(from, to);
  }
  return true;
}

fs::path prepare_data_root(const DataRootInputs& in) {
  const fs::path current = in.home ? *in.home / kDataRootName : fs::path(kDataRootName);
  const std::optional<fs::path> legacy =
      in.home ? std::optional<fs::path>(*in.home / kLegacyRootName) : std::nullopt;

  // Must come before init_log, which creates a "logs" folder under the root: a current root
  // created that early would stop the legacy one from being moved. The migration message is
  // therefore held until the log is open.
  ChosenRoot chosen = choose_data_root(current, legacy, in.pause);
  const fs::path root = chosen.root;
  // The learner's words, keys and logs: the owner's alone.
  (void)tessoru_base::make_owner_only_dir(root);

  init_log(root, in.version);
  if (chosen.message) log_line("[tessoru] {}", *chosen.message);
  if (auto m = adopt_legacy_assets(root, legacy, in.pause)) log_line("[tessoru] {}", *m);

  // Phase 1: a database left in the shell's per-application folders.
  if (!entry_exists(root / kDatabaseName) && !entry_exists(root / kLegacyDatabaseName) &&
      in.app_data) {
    // The older identifier's sibling folder is tried first. Once its database has arrived, the
    // second folder's is refused because the target name is taken.
    std::vector<fs::path> candidates;
    if (in.app_data->has_parent_path()) {
      candidates.push_back(in.app_data->parent_path() / kLegacyAppIdentifier);
    }
    candidates.push_back(*in.app_data);
    for (const fs::path& dir : candidates) {
      if (dir == root || !entry_exists(dir)) continue;
      // Keeps the legacy file name here, leaving the rename to phase 2. The assets on the next
      // line move independently of this result.
      move_database_set(dir, kLegacyDatabaseName, root, kLegacyDatabaseName);
      if (entry_exists(dir / "assets")) (void)rename_no_replace(dir / "assets", root / "assets");
    }
  }

  // Phase 2: the legacy name inside the data root.
  if (!entry_exists(root / kDatabaseName) && entry_exists(root / kLegacyDatabaseName)) {
    if (move_database_set(root, kLegacyDatabaseName, root, kDatabaseName)) {
      log_line("[tessoru] 数据库已改名:tessor.db → tessoru.db");
    }
  }
  return root;
}

}  // namespace tessoru
