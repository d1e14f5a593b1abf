/*
 * Fetches one archive over HTTP into a part file in the assets root and turns it into an installed
 * asset. download_asset checks the name and URL, marks the archive busy, then hands the body to a
 * Receiver, which hashes each chunk and writes it through PartFile. After the digest check,
 * store_or_unpack either renames the part file into place or unpacks it. The busy set, guarded by
 * one mutex, is shared with tidy_leftovers, which clears what earlier attempts left but passes
 * over archives being fetched.
 */
#include "assets/download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "assets/client.h"
#include "assets/size_label.h"
#include "assets/unpack.h"
#include "base/digest.h"

namespace tessoru_assets {
namespace fs = std::filesystem;
namespace {

// Bytes between two "download" reports. A 5 MiB body that advances in small steps is reported near
// 2 MiB, near 4 MiB and at the end.
constexpr std::uint64_t kReportStep = 2 * 1024 * 1024;

// The archives this process is downloading or unpacking right now: their temporary files are no
// leftovers.
std::mutex g_busy_mutex;
std::set<std::string, std::less<>> g_busy;

// Keeps the name in g_busy for the object's lifetime, so each return from download_asset, early or
// not, takes it out again. A copy would erase the name while the original still needs it, hence no
// copying.
class BusyArchive {
 public:
  explicit BusyArchive(std::string archive) : archive_(std::move(archive)) {
    std::lock_guard lock(g_busy_mutex);
    g_busy.insert(archive_);
  }
  ~BusyArchive() {
    std::lock_guard lock(g_busy_mutex);
    g_busy.erase(archive_);
  }
  BusyArchive(const BusyArchive&) = delete;
  BusyArchive& operator=(const BusyArchive&) = delete;

 private:
  std::string archive_;
};

bool busy(std::string_view archive) {
  std::lock_guard lock(g_busy_mutex);
  return g_busy.contains(archive);
}

// The archive name inside a leftover's file name, or nothing when the name is no leftover's.
std::optional<std::string_view> strip(std::string_view name, std::string_view prefix,
                                      std::string_view suffix) {
  // The size test demands at least one character of archive name and keeps prefix and suffix from
  // overlapping. With the suffix ".part", "dict.tar.gz.part" has 16 characters and gives the first
  // 11, "dict.tar.gz"; a file called just ".part" gives nothing.
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix))
    return std::nullopt;
  return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

std::string os_error(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// Ignores ASCII case, so a manifest may write its hex digits either way: 'F' (70) + 32 is 'f'
// (102).
bool same_digest(std::string_view expected, std::string_view actual) {
  if (expected.size() != actual.size()) return false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(expected[i]) != lower(actual[i])) return false;
  }
  return true;
}

// The temporary file, opened when the first byte arrives (or at the end, for an empty body).
class PartFile {
 public:
  explicit PartFile(fs::path path) : path_(std::move(path)) {}
  ~PartFile() { close(); }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Errors: "建临时文件: {}" or "写盘: {}".
  std::expected<void, std::string> write(std::string_view bytes) {
    if (auto opened = open(); !opened) return opened;
    while (!bytes.empty()) {
      // A write may accept fewer bytes than offered: if it takes 4096 of 10000, the loop goes on
      // with the other 5904. EINTR means nothing was written, so the same bytes are offered again.
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(fmt::format("写盘: {}", os_error(errno)));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }
  std::expected<void, std::string> open() {
    if (fd_ >= 0) return {};
    // O_TRUNC drops the bytes of an earlier attempt. A download starts from the first byte, and
    // the file must hold just what the hasher has seen.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return std::unexpected(fmt::format("建临时文件: {}", os_error(errno)));
    return {};
  }
  std::expected<void, std::string> close() {
    if (fd_ < 0) return {};
    const int rc = ::close(fd_);
    // Cleared before the result is looked at, so that the destructor or a second close() cannot
    // close a number that may by then belong to another file.
    fd_ = -1;
    if (rc != 0) return std::unexpected(fmt::format("写盘: {}", os_error(errno)));
    return {};
  }
  void remove() {
    close();
    std::error_code ec;
    fs::remove(path_, ec);  // a failure to delete is ignored
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  int fd_ = -1;
};

// Streams the body into the part file and the hasher, reporting progress as it goes.
struct Receiver {
  std::string_view name;
  const AssetEntry& entry;
  const ProgressFn& on_progress;
  const Limits& limits;
  PartFile& part;
  tessoru_base::Sha256 hasher;
  std::uint64_t received = 0;
  std::uint64_t last_report = 0;
  std::uint64_t total = 0;
  std::optional<std::string> failure;  // why the sink refused a chunk

  // The cap is tested first, so a chunk that goes over it reaches neither the hasher nor the disk.
  // With a cap of 100 and 90 received, 10 more bytes fit and 11 are refused. `received` is
  // advanced by progress(), not here.
  bool take(std::string_view chunk) {
    if (chunk.size() > limits.download_bytes - received) {
      failure = fmt::format("下载读取: 超过 {}", size_label(limits.download_bytes));
      return false;
    }
    hasher.update(chunk);
    if (auto written = part.write(chunk); !written) {
      failure = std::move(written.error());
      return false;
    }
    return true;
  }
  bool progress(const tessoru_base::http::Progress& p) {
    received = p.received;
    // The total is the length the transfer gives, else the manifest's size, else 1, so a report
    // from here does not carry a total of zero.
    total = p.total.value_or(entry.size);
    if (total == 0) total = 1;
    if (received >= total || received - last_report >= kReportStep) {
      report(on_progress, std::string(name), received, total, kDownload);
      last_report = received;
    }
    return true;
  }
};

std::expected<void, std::string> store_or_unpack(std::string_view name, const AssetEntry& entry,
                                                 const fs::path& root, PartFile& part,
                                                 std::uint64_t total, const ProgressFn& on_progress,
                                                 const Limits& limits) {
  // An enciphered archive stays enciphered on disk. The rename stays within the root, so the final
  // name appears only with the complete, checked file behind it.
  if (entry.enc) {
    std::error_code ec;
    fs::rename(part.path(), root / entry.archive, ec);
    if (ec) return std::unexpected(fmt::format("落 .enc: {}", ec.message()));
    return {};
  }
  report(on_progress, std::string(name), total, total, kExtract);
  auto unpacked = unpack_tar_gz(part.path(), root, limits.unpack_bytes);
  // On failure the part file stays behind; a later tidy_leftovers removes it.
  if (!unpacked) {
    const auto& e = unpacked.error();
    return std::unexpected(fmt::format("{}: {}", e.reopening ? "重开归档" : "解压", e.text));
  }
  part.remove();
  return {};
}

}  // namespace

void tidy_leftovers(const fs::path& root) {
  std::error_code ec;
  std::vector<fs::path> names;
  // Names are gathered before anything is touched, because the loop below deletes and moves
  // entries, and whether a running directory_iterator notices that is unspecified. A root that
  // cannot be opened gives no names, so nothing happens.
  for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    names.push_back(it->path().filename());
  for (const fs::path& file : names) {
    const std::string name = file.string();
    if (auto archive = strip(name, "", kPartSuffix); archive && !busy(*archive)) {
      fs::remove(root / file, ec);
    } else if (auto staged = strip(name, ".", kStagingSuffix); staged && !busy(*staged)) {
      // A complete staging folder is moved into place; any other is half an unpack.
      if (!fs::exists(staged_marker(root, *staged), ec) || !finish_staged(root, *staged)) {
        fs::remove_all(root / file, ec);
        fs::remove(staged_marker(root, *staged), ec);
      }
    } else if (auto marker = strip(name, ".", kStagedSuffix); marker && !busy(*marker)) {
      // Only a marker without its staging folder is removed here. One that still has its folder
      // belongs to the branch above, whichever of the two is listed first.
      if (!fs::exists(staging_dir(root, *marker), ec)) fs::remove(root / file, ec);
    }
  }
}

bool valid_archive_name(std::string_view archive) {
  if (archive.empty() || archive == "." || archive == "..") return false;
  // Read as unsigned char so that UTF-8 bytes from 0x80 up pass; as negative chars they would fall
  // below 0x20.
  for (unsigned char c : archive) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::expected<void, std::string> download_asset(std::string_view name, const AssetEntry& entry,
                                                const fs::path& root, const ProgressFn& on_progress,
                                                const Limits& limits) {
  if (!valid_archive_name(entry.archive))
    return std::unexpected(fmt::format("归档名不合法:{}", entry.archive));
  const std::string url = fmt::format("{}/{}", asset_base(), entry.archive);
  if (auto refused = insecure_base_refusal(url))
    return std::unexpected(fmt::format("GET {}: {}", url, *refused));
  auto http = client(limits);
  if (!http) return std::unexpected(std::move(http.error()));

  // Declared before `part` and so destroyed after it: the name leaves the busy set only once the
  // file is closed.
  BusyArchive busy(entry.archive);
  PartFile part(root / (entry.archive + std::string(kPartSuffix)));
  Receiver rx{name, entry, on_progress, limits, part, {}, 0, 0, 0, std::nullopt};
  auto fetched = http->download(
      tessoru_base::http::Request::get(url),
      [&rx](std::string_view chunk) { return rx.take(chunk); },
      [&rx](const tessoru_base::http::Progress& p) { return rx.progress(p); });
  // Asked before `fetched`, so the receiver's own reason, such as a full disk, is the one
  // answered.
  if (rx.failure) return std::unexpected(std::move(*rx.failure));
  if (!fetched) {
    // With no bytes counted the request itself is blamed; after that, the reading of the body.
    if (rx.received == 0)
      return std::unexpected(fmt::format("GET {}: {}", url, fetched.error().message));
    return std::unexpected(fmt::format("下载读取: {}", fetched.error().message));
  }
  if (auto opened = part.open(); !opened) return opened;  // an empty body still leaves a file

  const std::string digest = rx.hasher.finish_hex();
  if (!entry.sha256.empty() && !same_digest(entry.sha256, digest)) {
    part.remove();
    return std::unexpected(fmt::format("sha256 不符(期望 {}, 实得 {})", entry.sha256, digest));
  }
  // Closed before the file is renamed or unpacked, since a write error may show up only at close.
  if (auto closed = part.close(); !closed) return closed;
  // rx.total is still 0 when no progress call came, as may happen with an empty body.
  const std::uint64_t total = rx.total ? rx.total : std::max<std::uint64_t>(entry.size, 1);
  return store_or_unpack(name, entry, root, part, total, on_progress, limits);
}

}  // namespace tessoru_assets
