/*
 * Packs a folder into a gzip-compressed tar held in memory. The tree is first walked and its
 * relative paths sorted, then each member is written through libarchive, whose output callback
 * appends to one byte vector. Failures come back as text, and closing the archive is the step that
 * completes the bytes.
 */
#include "pack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

namespace tessoru_archive {
namespace fs = std::filesystem;
namespace {

struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// libarchive's write callback: `user` is the output vector given at open, and the returned count
// tells the library that the whole block was taken.
la_ssize_t append_to(archive*, void* user, const void* data, size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(user);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
  return static_cast<la_ssize_t>(size);
}

// The library returns null when no error text is set, and a std::string must not be built from
// null.
std::string error_of(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown libarchive error";
}

// The folder's own name, also for "x/" and ".".
std::string folder_name(const fs::path& dir) {
  // Normalising "/a/x/" or "/a/x/." leaves a trailing separator and thus an empty filename; the
  // parent path "/a/x" then yields "x".
  fs::path p = fs::absolute(dir).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  return p.filename().string();
}

std::expected<void, std::string> add_entry(archive* a, const std::string& name,
                                           const fs::path& source, bool is_dir) {
  std::unique_ptr<archive_entry, EntryFree> e(archive_entry_new());
  archive_entry_set_pathname(e.get(), name.c_str());
  archive_entry_set_filetype(e.get(), is_dir ? AE_IFDIR : AE_IFREG);
  // Modes are fixed, so the source's own permission bits do not reach the archive.
  archive_entry_set_perm(e.get(), is_dir ? 0755 : 0644);
  std::string data;
  if (!is_dir) {
    std::ifstream in(source, std::ios::binary);
    if (!in) return std::unexpected(fmt::format("读 {}: 打不开", source.string()));
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(fmt::format("读 {}: 读取失败", source.string()));
    // The tar header carries the size, so the file is read in full before the header is written.
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(data.size()));
  }
  if (archive_write_header(a, e.get()) != ARCHIVE_OK)
    return std::unexpected(fmt::format("写 tar 条目 {}: {}", name, error_of(a)));
  // A short write counts as a failure, since the member would hold fewer bytes than its header
  // declares.
  if (!data.empty() &&
      archive_write_data(a, data.data(), data.size()) != static_cast<la_ssize_t>(data.size()))
    return std::unexpected(fmt::format("写 tar 条目 {}: {}", name, error_of(a)));
  return {};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> pack_dir(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::unexpected(fmt::format("{} 不是目录", dir.string()));
  const std::string top = folder_name(dir);

  std::vector<fs::path> members;
  fs::recursive_directory_iterator it(dir, ec), end;
  if (ec) return std::unexpected(fmt::format("读目录 {}: {}", dir.string(), ec.message()));
  for (; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(fmt::format("读目录 {}: {}", dir.string(), ec.message()));
    // Links are not followed here: a symbolic link is neither a directory nor a regular file by
    // this status, and is skipped with a notice.
    const auto status = it->symlink_status(ec);
    if (fs::is_directory(status) || fs::is_regular_file(status)) {
      members.push_back(fs::relative(it->path(), dir));
    } else {
      std::fprintf(stderr, "tessoru-archive: 跳过 %s(既非普通文件也非目录)\n", it->path().c_str());
    }
  }
  // Directory iteration has no specified order. Sorting fixes the member order and also puts a
  // folder before its contents, as "a" is a prefix of "a/b".
  std::sort(members.begin(), members.end(), [](const fs::path& x, const fs::path& y) {
    return x.generic_string() < y.generic_string();
  });

  // Must be declared before the archive handle: on an early return the handle is destroyed first,
  // and freeing an open archive closes it, which can still append to this vector.
  std::vector<std::uint8_t> out;
  std::unique_ptr<archive, WriteFree> a(archive_write_new());
  archive_write_add_filter_gzip(a.get());
  archive_write_set_format_pax_restricted(a.get());
  if (archive_write_open2(a.get(), &out, nullptr, append_to, nullptr, nullptr) != ARCHIVE_OK)
    return std::unexpected(fmt::format("写 tar: {}", error_of(a.get())));
  if (auto ok = add_entry(a.get(), top + "/", dir, true); !ok) return std::unexpected(ok.error());
  for (const auto& rel : members) {
    const fs::path source = dir / rel;
    const bool is_dir = fs::is_directory(fs::symlink_status(source, ec));
    const std::string name = top + "/" + rel.generic_string() + (is_dir ? "/" : "");
    if (auto ok = add_entry(a.get(), name, source, is_dir); !ok) return std::unexpected(ok.error());
  }
  // Closing flushes the tar's end and the gzip trailer into `out`, so it has to succeed before
  // `out` is returned.
  if (archive_write_close(a.get()) != ARCHIVE_OK)
    return std::unexpected(fmt::format("写 tar: {}", error_of(a.get())));
  return out;
}

}  // namespace tessoru_archive
