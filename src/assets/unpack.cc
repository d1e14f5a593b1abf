#include "assets/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>

#include "assets/size_label.h"

namespace tessoru_assets {
namespace fs = std::filesystem;
namespace {

struct ReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct FdClose {
  int fd;
  ~FdClose() { ::close(fd); }
};

std::string text_of(archive* a) {
  const char* t = archive_error_string(a);
  return t ? t : "未知错误";
}

UnpackError failed(std::string text) {
  return UnpackError{false, std::move(text)};
}

// A path that stays inside the root once joined to it: relative, not empty, no ".." component.
// The writer's own NODOTDOT and symbolic-link checks run as well; this check is what refuses
// absolute paths, since the writer is handed root-prefixed (absolute) paths.
bool stays_inside(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  bool any = false;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part == "..") return false;
    if (!part.empty() && part != ".") any = true;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return any;
}

// What the entry becomes on disk: a regular file or a directory at root/path with plain
// permissions, or nothing.
bool prepare(archive_entry* entry, const fs::path& root) {
  const auto type = archive_entry_filetype(entry);
  const bool is_dir = type == AE_IFDIR;
  if (!is_dir && (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr)) return false;
  const char* path = archive_entry_pathname(entry);
  if (path == nullptr || !stays_inside(path)) return false;
  const mode_t perm = archive_entry_perm(entry);
  archive_entry_set_pathname(entry, (root / path).c_str());
  archive_entry_set_perm(entry, is_dir || (perm & 0111) ? 0755 : 0644);
  archive_entry_set_uid(entry, 0);
  archive_entry_set_gid(entry, 0);
  return true;
}

std::expected<void, UnpackError> copy_data(archive* in, archive* out, std::uint64_t& total,
                                           std::uint64_t max_bytes) {
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int rc = archive_read_data_block(in, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) return {};
    if (rc < ARCHIVE_WARN) return std::unexpected(failed(text_of(in)));
    if (size > max_bytes - total)
      return std::unexpected(failed(fmt::format("解包总量超过 {}", size_label(max_bytes))));
    total += size;
    if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN)
      return std::unexpected(failed(text_of(out)));
  }
}

}  // namespace

namespace {

// Extracts the archive on `fd` into `into`, which exists and is empty.
std::expected<void, UnpackError> extract(int fd, const fs::path& into, std::uint64_t max_bytes) {
  // Symbolic links above the folder are the user's own: only those inside it are refused.
  std::error_code ec;
  const fs::path real_root = fs::canonical(into, ec);
  if (ec) return std::unexpected(failed(ec.message()));

  std::unique_ptr<::archive, ReadFree> in(archive_read_new());
  std::unique_ptr<::archive, WriteFree> out(archive_write_disk_new());
  if (!in || !out) return std::unexpected(failed("内存不足"));
  // gzip and tar only: the catch-all readers would take empty input as an empty archive.
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_UNLINK);
  if (archive_read_open_fd(in.get(), fd, 64 * 1024) != ARCHIVE_OK)
    return std::unexpected(failed(text_of(in.get())));
  if (archive_filter_code(in.get(), 0) != ARCHIVE_FILTER_GZIP)
    return std::unexpected(failed("不是 gzip 流"));

  std::uint64_t total = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return std::unexpected(failed(text_of(in.get())));
    if (!prepare(entry, real_root)) continue;
    const int written = archive_write_header(out.get(), entry);
    if (written == ARCHIVE_FATAL) return std::unexpected(failed(text_of(out.get())));
    if (written == ARCHIVE_FAILED) continue;  // refused by the writer's own checks
    if (archive_entry_filetype(entry) == AE_IFREG) {
      if (auto copied = copy_data(in.get(), out.get(), total, max_bytes); !copied) return copied;
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
      return std::unexpected(failed(text_of(out.get())));
  }
  if (archive_write_close(out.get()) < ARCHIVE_WARN)
    return std::unexpected(failed(text_of(out.get())));
  return {};
}

// Moves everything under `from` to the same place under `to`, replacing files, merging into
// folders that exist, and renaming whole folders that do not. Running it again after an
// interruption finishes the job: what was already moved is no longer under `from`.
std::expected<void, std::string> move_into(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const fs::path source = it->path();
    const fs::path target = to / source.filename();
    const auto source_status = fs::symlink_status(source, ec);
    if (ec) return std::unexpected(ec.message());
    const auto target_status = fs::symlink_status(target, ec);
    ec.clear();
    if (fs::is_directory(source_status) && fs::is_directory(target_status)) {
      if (auto moved = move_into(source, target); !moved) return moved;
      continue;
    }
    if (fs::exists(target_status) &&
        fs::is_directory(source_status) != fs::is_directory(target_status)) {
      fs::remove_all(target, ec);
      if (ec) return std::unexpected(ec.message());
    }
    fs::rename(source, target, ec);
    if (ec) return std::unexpected(ec.message());
  }
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::string archive_name(const fs::path& archive) {
  std::string name = archive.filename().string();
  if (name.ends_with(kPartSuffix)) name.resize(name.size() - kPartSuffix.size());
  return name;
}

}  // namespace

fs::path staging_dir(const fs::path& root, std::string_view archive) {
  return root / fmt::format(".{}{}", archive, kStagingSuffix);
}

fs::path staged_marker(const fs::path& root, std::string_view archive) {
  return root / fmt::format(".{}{}", archive, kStagedSuffix);
}

std::expected<void, std::string> finish_staged(const fs::path& root, std::string_view archive) {
  const fs::path staging = staging_dir(root, archive);
  std::error_code ec;
  if (fs::exists(staging, ec)) {
    if (auto moved = move_into(staging, root); !moved) return moved;
    fs::remove_all(staging, ec);
  }
  fs::remove(staged_marker(root, archive), ec);
  return {};
}

std::expected<void, UnpackError> unpack_tar_gz(const fs::path& archive_path, const fs::path& root,
                                               std::uint64_t max_bytes) {
  const int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::unexpected(
        UnpackError{true, std::error_code(errno, std::generic_category()).message()});
  FdClose closer{fd};

  // Nothing reaches the root before the whole archive has been read: a failed or interrupted
  // unpack leaves only the staging folder, which the next start removes.
  const std::string name = archive_name(archive_path);
  const fs::path staging = staging_dir(root, name);
  const fs::path marker = staged_marker(root, name);
  std::error_code ec;
  fs::remove(marker, ec);
  fs::remove_all(staging, ec);
  if (ec) return std::unexpected(failed(ec.message()));
  fs::create_directory(staging, ec);
  if (ec) return std::unexpected(failed(ec.message()));
  if (auto extracted = extract(fd, staging, max_bytes); !extracted) {
    fs::remove_all(staging, ec);
    return extracted;
  }
  // The marker says the staging folder is whole, so that a move cut short is finished later
  // rather than thrown away half done.
  if (const int m = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); m >= 0)
    ::close(m);
  else
    return std::unexpected(failed(std::error_code(errno, std::generic_category()).message()));
  if (auto finished = finish_staged(root, name); !finished)
    return std::unexpected(failed(std::move(finished.error())));
  return {};
}

}  // namespace tessoru_assets
