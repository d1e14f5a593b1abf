/*
 * Opens an enciphered model archive and answers its members as a map in memory. Both decrypt_model
 * overloads go through open_archive, which reads the file under a size cap, hands the buffer to
 * the given decrypt callable and passes the plaintext to read_file_map. That walks the gzip tar
 * with libarchive and takes the content of regular files through read_member. Sizes are checked
 * against the caps before memory is set aside, and an error at any step drops what was gathered so
 * far.
 */
#include "assets/file_map.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "assets/size_label.h"
#include "base/unicode.h"

namespace tessoru_assets {
namespace {

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ReadArchive = std::unique_ptr<archive, ArchiveFree>;

// Closes the descriptor on each way out of read_whole_file. A copy would close it a second time,
// so it must stay where it was made.
struct FdClose {
  int fd;
  ~FdClose() { ::close(fd); }
};

std::string os_error(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// libarchive may have no message to give and answer null, which must not reach a std::string.
std::string archive_text(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "未知错误";
}

// The whole archive file, refusing one above the cap before reading it.
std::expected<crypto::Bytes, std::string> read_whole_file(const std::filesystem::path& path,
                                                          std::uint64_t cap) {
  const std::string shown = path.string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("读 {}: {}", shown, os_error(errno)));
  FdClose closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return std::unexpected(fmt::format("读 {}: {}", shown, os_error(errno)));
  const auto too_big = [&] {
    return std::unexpected(fmt::format("读 {}: 文件超过 {}", shown, size_label(cap)));
  };
  // Refused here, before the buffer is allocated, so an oversized file costs no memory.
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > cap) return too_big();
  crypto::Bytes bytes(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)));
  std::size_t got = 0;
  for (;;) {
    // A full buffer does not prove the end of the file; only a read of 0 bytes does. If fstat gave
    // 10 bytes and the probe finds 5 more, a cap of 12 refuses the file (15 > 12), while a cap of
    // 20 lets it grow to 15.
    if (got == bytes.size()) {
      // The size fstat gave is read; grow only if the file has grown since, within the cap.
      std::uint8_t probe[4096];
      const ssize_t n = ::read(fd, probe, sizeof probe);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(fmt::format("读 {}: {}", shown, os_error(errno)));
      }
      if (got + static_cast<std::size_t>(n) > cap) return too_big();
      bytes.insert(bytes.end(), probe, probe + n);
      got = bytes.size();
      continue;
    }
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("读 {}: {}", shown, os_error(errno)));
    }
    got += static_cast<std::size_t>(n);
  }
  // Trims the buffer when the file turned out shorter than fstat said; otherwise the tail would be
  // zeros that were never in the file.
  bytes.resize(got);
  return bytes;
}

// Reads the current member's content whole, straight from the reader's own blocks.
std::expected<std::vector<std::uint8_t>, std::string> read_member(archive* a, std::uint64_t size) {
  std::vector<std::uint8_t> bytes;
  // `size` comes from the archive's header; read_file_map has held it against the member cap
  // before this reservation.
  bytes.reserve(static_cast<std::size_t>(size));
  for (;;) {
    const void* block = nullptr;
    std::size_t length = 0;
    la_int64_t offset = 0;
    const int rc = archive_read_data_block(a, &block, &length, &offset);
    if (rc == ARCHIVE_EOF) break;
    // libarchive's failure codes lie below ARCHIVE_WARN, so a block that came with a mere warning
    // is still used.
    if (rc < ARCHIVE_WARN) return std::unexpected(fmt::format("读条目: {}", archive_text(a)));
    // Written as a subtraction so that no sum can overflow. In a member of 100 bytes, a block of
    // 20 at offset 90 is refused, because 20 is more than the 10 that remain.
    if (offset < 0 || static_cast<std::uint64_t>(offset) > size ||
        length > size - static_cast<std::uint64_t>(offset))
      return std::unexpected(std::string("读条目: 条目内容超出其长度"));
    // A sparse member's holes read as zeros.
    if (static_cast<std::size_t>(offset) > bytes.size())
      bytes.resize(static_cast<std::size_t>(offset));
    const auto* p = static_cast<const std::uint8_t*>(block);
    bytes.insert(bytes.end(), p, p + length);
  }
  // A hole at the end has no block after it to trigger the filling above, so the zeros are added
  // here.
  bytes.resize(static_cast<std::size_t>(size));
  return bytes;
}

}  // namespace

// Backslashes are turned first, so that a folder written with one is stripped too:
// "kokoro\voices\a.bin" becomes "voices/a.bin". A path without any slash is kept whole.
std::string member_name(std::string_view tar_path) {
  std::string name = tessoru_base::unicode::to_utf8(tessoru_base::unicode::code_points(tar_path));
  std::replace(name.begin(), name.end(), '\\', '/');
  if (const auto slash = name.find('/'); slash != std::string::npos) name.erase(0, slash + 1);
  return name;
}

std::expected<FileMap, std::string> read_file_map(std::span<const std::uint8_t> gzip_tar,
                                                  const FileMapLimits& limits) {
  ReadArchive a(archive_read_new());
  if (!a) return std::unexpected(std::string("读 tar: 内存不足"));
  // gzip and tar only: the catch-all readers would take empty input as an empty archive.
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_memory(a.get(), gzip_tar.data(), gzip_tar.size()) != ARCHIVE_OK)
    return std::unexpected(fmt::format("读 tar: {}", archive_text(a.get())));
  // libarchive also opens input that has no compression, so a bare tar would get this far; it is
  // refused here.
  if (archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP)
    return std::unexpected(std::string("读 tar: 不是 gzip 流"));

  FileMap map;
  std::uint64_t total = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN)
      return std::unexpected(fmt::format("tar 条目: {}", archive_text(a.get())));
    // Folders, symbolic links and the like carry no content of their own. A hard link can show up
    // as a regular file, hence the second test.
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr)
      continue;
    const char* path = archive_entry_pathname(entry);
    if (path == nullptr) path = archive_entry_pathname_utf8(entry);
    if (path == nullptr) return std::unexpected(fmt::format("tar 路径: {}", archive_text(a.get())));
    const std::uint64_t size =
        static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
    // `total` never exceeds the cap, so the subtraction cannot wrap. With 2 GiB allowed and 1.5
    // GiB taken, a member of 0.6 GiB is refused before any of it is read.
    if (size > limits.member_bytes - total) {
      return std::unexpected(
          fmt::format("读条目: 解包总量超过 {}", size_label(limits.member_bytes)));
    }
    auto bytes = read_member(a.get(), size);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // Counts what was read, not what the map holds: a member replaced by a later one of the same
    // name still uses up its share.
    total += size;
    map.insert_or_assign(member_name(path), std::move(*bytes));
  }
  // An archive holding only folders or links ends here too, so a successful answer has at least
  // one file.
  if (map.empty()) return std::unexpected(std::string("加密档为空"));
  return map;
}

// Reads, decrypts and splits one archive; the file's bytes go as soon as the plaintext exists.
template <class Decrypt>
std::expected<FileMap, std::string> open_archive(const std::filesystem::path& path,
                                                 const FileMapLimits& limits, Decrypt decrypt) {
  auto file = read_whole_file(path, limits.file_bytes);
  if (!file) return std::unexpected(std::move(file.error()));
  // Decrypted in the file's own buffer: one copy of the archive in memory, not two.
  auto plain = decrypt(std::span<std::uint8_t>(*file));
  if (!plain) return std::unexpected(std::move(plain.error()));
  // The plaintext may be a view into `file`, as it is with decrypt_in_place, so `file` must live
  // until the members have been copied out.
  return read_file_map(*plain, limits);
}

std::expected<FileMap, std::string> decrypt_model(const std::filesystem::path& path) {
  return open_archive(path, FileMapLimits{},
                      [](std::span<const std::uint8_t> data) { return crypto::decrypt(data); });
}

std::expected<FileMap, std::string> decrypt_model(const std::filesystem::path& path,
                                                  const crypto::Key& key,
                                                  const FileMapLimits& limits) {
  return open_archive(path, limits, [&key](std::span<std::uint8_t> data) {
    return crypto::decrypt_in_place(data, key);
  });
}

}  // namespace tessoru_assets
