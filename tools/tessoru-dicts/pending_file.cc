/*
 * Creates a temporary file beside its destination, lets the caller fill it by name, then syncs it
 * and renames it into place. Until commit succeeds, the object's destructor deletes the file. A
 * fixed table of names, shared with the signal handler, covers the case where the process is
 * interrupted and no destructor runs.
 */
#include "tessoru-dicts/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace tessoru_dicts {
namespace {

// Temporary names an interrupt must remove. A slot is published by its flag after its name is
// written, so the handler reads only complete names.
constexpr std::size_t kSlots = 8;
// The name sits in a fixed array because a signal handler may not safely use allocating types.
struct Slot {
  std::array<char, 4096> name{};
  std::atomic<bool> used{false};
};
std::array<Slot, kSlots> g_slots;

// Returns -1 when all slots are in use or the name does not fit with its terminator: 4095 bytes
// fit, 4096 do not. The file still works then, but a signal will not remove it.
int claim_slot(const std::string& name) {
  if (name.size() >= g_slots[0].name.size()) return -1;
  static std::mutex claiming;
  const std::lock_guard lock(claiming);
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (g_slots[i].used.load()) continue;
    std::memcpy(g_slots[i].name.data(), name.c_str(), name.size() + 1);
    g_slots[i].used.store(true);
    return static_cast<int>(i);
  }
  return -1;
}

void release_slot(int slot) {
  if (slot >= 0) g_slots[static_cast<std::size_t>(slot)].used.store(false);
}

// Calls only functions allowed in a signal handler, so no destructors run and no streams are
// flushed. SIGINT, number 2, gives exit status 130.
extern "C" void on_signal(int sig) {
  for (auto& s : g_slots)
    if (s.used.load()) ::unlink(s.name.data());
  ::_exit(128 + sig);
}

std::string errno_text() {
  return std::strerror(errno);
}

// Moves without replacing: renameat2's RENAME_NOREPLACE, or a hard link where the file system
// lacks it.
int move_no_replace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors mean the flag or the call is unsupported; others, such as EEXIST, are
  // final. link also fails on an existing name, so the fallback never replaces.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}

}  // namespace

PendingFile::PendingFile(std::filesystem::path dest, std::filesystem::path temp, int slot)
    : dest_(std::move(dest)), temp_(std::move(temp)), slot_(slot) {}

// Leaves the source with an empty name and slot -1, so its destructor does nothing.
PendingFile::PendingFile(PendingFile&& other) noexcept
    : dest_(std::move(other.dest_)),
      temp_(std::exchange(other.temp_, {})),
      slot_(std::exchange(other.slot_, -1)) {}

PendingFile::~PendingFile() {
  // Deleted before the slot is released, so a signal in between still finds the name listed.
  if (!temp_.empty()) ::unlink(temp_.c_str());
  release_slot(slot_);
}

std::expected<PendingFile, std::string> PendingFile::create(const std::filesystem::path& dest) {
  const auto folder = dest.has_parent_path() ? dest.parent_path() : std::filesystem::path(".");
  // For /d/jmdict.db this gives /d/.jmdict.db.XXXXXX, whose X's mkstemp fills in. Sharing the
  // folder lets commit use a plain rename.
  std::string name = (folder / ("." + dest.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0)
    return std::unexpected("cannot create a file in " + folder.string() + ": " + errno_text());
  // mkstemp makes the file private; the finished database is as readable as any new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  return PendingFile(dest, name, claim_slot(name));
}

std::expected<void, std::string> PendingFile::commit(bool replace) {
  const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    // Taken before close, which may change errno.
    const auto why = errno_text();
    if (fd >= 0) ::close(fd);
    return std::unexpected("cannot write " + temp_.string() + ": " + why);
  }
  ::close(fd);
  const int rc = replace ? std::rename(temp_.c_str(), dest_.c_str())
                         : move_no_replace(temp_.c_str(), dest_.c_str());
  if (rc != 0) {
    if (errno == EEXIST) return std::unexpected(dest_.string() + " already exists");
    return std::unexpected("cannot move the file to " + dest_.string() + ": " + errno_text());
  }
  // Marks the file as moved, so the destructor leaves it alone.
  temp_.clear();
  release_slot(std::exchange(slot_, -1));
  return {};
}

void remove_pending_files_on_signal() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace tessoru_dicts
