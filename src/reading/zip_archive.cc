/*
 * Lists and unpacks the regular files of a ZIP held in memory through libarchive, whose reader
 * only moves forward. Opening walks the headers once and keeps the names; each later read starts a
 * new reader at the first entry and unpacks what it was asked for. A single-entry read is a whole
 * pass for one name, so several entries cost less in one call. The reads of one archive share a
 * running total of unpacked bytes, which the parallel pass changes only when it succeeds.
 */
#include "reading/zip_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <optional>
#include <unordered_map>

#include "base/unicode.h"

namespace tessoru::doc {
namespace {

namespace u = tessoru_base::unicode;

// Lets the unique_ptr below release the reader on every early return.
struct ReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReadFree>;

std::string error_text(archive* a) {
  const char* t = archive_error_string(a);
  return t ? t : "未知错误";
}

// A reader over the bytes that knows the ZIP format alone, or the reader's error.
std::expected<Reader, std::string> reader_over(std::string_view bytes) {
  Reader a(archive_read_new());
  if (!a) return std::unexpected(std::string("内存不足"));
  archive_read_support_format_zip(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return std::unexpected(error_text(a.get()));
  return a;
}

// The entry's name as stored: its UTF-8 form where the archive gives one.
std::string_view name_of(archive_entry* entry) {
  // The view points into the entry, which the reader reuses at its next header, so callers copy
  // the name before moving on. Listing and reading both name entries through here, so the same
  // entry gets the same key in both.
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
  if (const char* raw = archive_entry_pathname(entry)) return raw;
  return {};
}

// Rounds down, so a cap of 1.5 MiB would be shown as 1; whole MiB caps print exactly.
constexpr std::uint64_t mib(std::uint64_t bytes) {
  return bytes / (1024 * 1024);
}

}  // namespace

std::expected<ZipArchive, ZipError> ZipArchive::open(std::string_view bytes, ZipLimits limits) {
  auto reader = reader_over(bytes);
  if (!reader) return std::unexpected(ZipError{ZipError::Kind::kNotZip, reader.error()});
  ZipArchive zip(bytes, limits);
  std::size_t entries = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(reader->get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // Failed and fatal codes lie below ARCHIVE_WARN, so an entry with a mere warning is still
    // listed.
    if (rc < ARCHIVE_WARN)
      return std::unexpected(ZipError{ZipError::Kind::kNotZip, error_text(reader->get())});
    // Directories and other special entries count here too, though only regular files are named
    // below. With the default limit the 10001st header is refused.
    if (++entries > limits.entries)
      return std::unexpected(
          ZipError{ZipError::Kind::kTooManyEntries,
                   fmt::format("压缩包里的条目超过 {} 个,不像正常的文档", limits.entries)});
    if (archive_entry_filetype(entry) == AE_IFREG) zip.names_.emplace(name_of(entry));
  }
  return zip;
}

std::expected<std::string, EntryError> ZipArchive::read_bytes(std::string_view name) {
  if (!has(name)) return std::unexpected(EntryError{EntryError::Kind::kMissing, {}});
  std::optional<std::string> found;
  auto pass = read_each({std::string(name)},
                        [&](const std::string&, std::string bytes) { found = std::move(bytes); });
  if (!pass) return std::unexpected(std::move(pass.error()));
  // The name was listed, so an empty result with no error means that its entry could not be
  // unpacked.
  if (!found) return std::unexpected(EntryError{EntryError::Kind::kMissing, {}});
  return std::move(*found);
}

std::expected<void, EntryError> ZipArchive::read_each(
    const std::unordered_set<std::string>& names,
    const std::function<void(const std::string& name, std::string bytes)>& use) {
  std::unordered_set<std::string> due;
  for (const auto& name : names)
    if (has(name)) due.insert(name);
  if (due.empty()) return {};
  auto reader = reader_over(bytes_);
  // A reader that cannot start, like a header that cannot be read below, ends the pass without an
  // error; callers learn what was left out from the names `use` never got.
  if (!reader) return {};
  archive* a = reader->get();
  std::string out;
  while (!due.empty()) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(a, &entry);
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return {};
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    const auto at = due.find(std::string(name_of(entry)));
    if (at == due.end()) continue;
    // The name leaves `due` before its data is read, so a later entry of the same name is skipped,
    // even when this one turns out to be broken.
    const std::string name = std::move(due.extract(at).value());

    // The sizes in the headers are the archive's claim; only the bytes unpacked count.
    out.clear();
    bool whole = true;
    char buffer[65536];
    for (;;) {
      const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        whole = false;
        break;
      }
      const auto got = static_cast<std::uint64_t>(n);
      // Both caps are tested before the append, so `out` never grows past them. Reaching a cap
      // exactly is allowed: 1024 full buffers of 65536 bytes make the default 64 MiB, and one more
      // byte fails.
      if (out.size() + got > limits_.entry_bytes)
        return std::unexpected(
            EntryError{EntryError::Kind::kTooLarge,
                       fmt::format("压缩包里的 {} 解开后超过 {} MB,不像正常的文档", name,
                                   mib(limits_.entry_bytes))});
      if (unpacked_ + out.size() + got > limits_.total_bytes)
        return std::unexpected(EntryError{
            EntryError::Kind::kTooLarge,
            fmt::format("压缩包解开后超过 {} MB,不像正常的文档", mib(limits_.total_bytes))});
      out.append(buffer, static_cast<std::size_t>(n));
    }
    // An entry that cannot be unpacked is left out; the pass goes on while the reader can.
    if (!whole) continue;
    unpacked_ += out.size();
    use(name, std::move(out));
    out = std::string();
  }
  return {};
}

std::optional<std::expected<void, EntryError>> ZipArchive::read_each_at_once(
    const std::unordered_set<std::string>& names, const Jobs& jobs,
    const std::function<void(const std::string& name, std::string bytes)>& use) {
  // Each due name once, at its first entry in archive order, taken by whichever job gets there
  // first.
  std::unordered_map<std::string, std::atomic<bool>> taken;
  // The map is filled before the jobs start and keeps its shape while they run; they only look
  // names up and flip the atomic flags, so it needs no lock.
  for (const auto& name : names)
    if (has(name)) taken.try_emplace(name, false);
  if (taken.empty()) return std::expected<void, EntryError>{};
  std::atomic<bool> failed = false;
  std::atomic<std::uint64_t> unpacked = 0;  // every byte any job unpacked
  std::atomic<std::size_t> done = 0;        // due names unpacked whole
  // The lambda holds references to locals, so `run` must not return before its last call has
  // ended. The job index is unused, since work is divided by the flags in `taken`.
  jobs.run(jobs.width, [&](std::size_t) {
    auto reader = reader_over(bytes_);
    if (!reader) {
      failed = true;
      return;
    }
    archive* a = reader->get();
    std::unordered_set<std::string> passed;
    std::string out;
    char buffer[65536];
    while (!failed && passed.size() < taken.size()) {
      archive_entry* entry = nullptr;
      const int rc = archive_read_next_header(a, &entry);
      if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
        failed = true;  // the single pass ends here too, with fewer entries than were due
        return;
      }
      if (archive_entry_filetype(entry) != AE_IFREG) continue;
      std::string name(name_of(entry));
      const auto at = taken.find(name);
      // `passed` counts the due names this job has met, whether it took them or not. With three
      // names and two jobs, one may unpack two and the other one, yet both stop at three without
      // reading on to the end.
      if (at == taken.end() || !passed.insert(name).second) continue;
      // The exchange returns the old flag: the first job sees false and unpacks the entry, later
      // ones see true and skip it.
      if (at->second.exchange(true)) continue;
      out.clear();
      for (;;) {
        const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
        if (n == 0) break;
        const auto got = static_cast<std::uint64_t>(n);
        // A negative `n` must be tested first, as `got` would then be a huge unsigned number. The
        // atomic add returns the new shared sum, so jobs that would each fit alone still stop
        // together: with 255 MiB spent earlier and a 256 MiB cap, two jobs at 0.6 MiB each exceed
        // it.
        if (n < 0 || failed || out.size() + got > limits_.entry_bytes ||
            unpacked_ + (unpacked += got) > limits_.total_bytes) {
          failed = true;
          return;
        }
        out.append(buffer, static_cast<std::size_t>(n));
      }
      use(name, std::move(out));
      out = std::string();
      ++done;
    }
  });
  // Leaving `unpacked_` untouched here lets the `read_each` that follows start from the same total
  // as if this attempt had not been made.
  if (failed || done != taken.size()) return std::nullopt;
  unpacked_ += unpacked;
  return std::expected<void, EntryError>{};
}

std::expected<ZipArchive, ZipError> open_zip(std::string_view bytes, ZipLimits limits) {
  return ZipArchive::open(bytes, limits);
}

std::expected<std::string, EntryError> read_entry(ZipArchive& archive, std::string_view name) {
  auto bytes = archive.read_bytes(name);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return as_text(std::move(*bytes));
}

std::string as_text(std::string bytes) {
  // Valid text goes back unchanged; only damaged bytes pay for decoding and encoding again.
  if (u::is_valid_utf8(bytes)) return bytes;
  return u::to_utf8(u::code_points(bytes));
}

}  // namespace tessoru::doc
