#pragma once
// A ZIP archive held in memory, its entries found by their exact names and unpacked on demand.
//
// Archives come from outside, so nothing in them is trusted: too many entries are refused at once,
// an entry is unpacked only up to its cap whatever its header claims, and the entries read through
// one archive together stop at a total (ZipLimits).

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "reading/jobs.h"

namespace tessoru::doc {

// The caps of one document's archive; the sizes are whole MiB, as the messages give them.
struct ZipLimits {
  std::size_t entries = 10000;
  std::uint64_t entry_bytes = 64ull * 1024 * 1024;
  std::uint64_t total_bytes = 256ull * 1024 * 1024;
};

struct ZipError {
  enum class Kind : std::uint8_t {
    kNotZip,          // the reader's own text in `text`
    kTooManyEntries,  // `text` is the learner's message
  };
  Kind kind = Kind::kNotZip;
  std::string text;
};

struct EntryError {
  enum class Kind : std::uint8_t {
    kMissing,   // no such entry, or it cannot be unpacked
    kTooLarge,  // `text` is the learner's message
  };
  Kind kind = Kind::kMissing;
  std::string text;
};

class ZipArchive {
 public:
  // Keeps a view of `bytes`: they must outlive the archive.
  static std::expected<ZipArchive, ZipError> open(std::string_view bytes, ZipLimits limits = {});

  bool has(std::string_view name) const { return names_.contains(std::string(name)); }
  std::size_t size() const { return names_.size(); }

  // The entry's bytes, unpacked under the caps.
  std::expected<std::string, EntryError> read_bytes(std::string_view name);

  // The entries of `names` that the archive holds and can unpack, in one pass in archive order:
  // each is handed to `use` once, under the caps. An entry past a cap ends the pass with its error;
  // one that cannot be unpacked is left out.
  std::expected<void, EntryError> read_each(
      const std::unordered_set<std::string>& names,
      const std::function<void(const std::string& name, std::string bytes)>& use);

  // `read_each` with the entries unpacked on `jobs`, each job over a reader of its own that takes
  // the entries no other job has taken; `use` is called from every job, in no set order. Nothing
  // when anything goes otherwise than in a whole pass within the caps (a cap reached, an entry that
  // cannot be unpacked, a header that cannot be read): the caller then drops what `use` got and
  // calls `read_each`, whose answer and message are the archive's.
  std::optional<std::expected<void, EntryError>> read_each_at_once(
      const std::unordered_set<std::string>& names, const Jobs& jobs,
      const std::function<void(const std::string& name, std::string bytes)>& use);

 private:
  ZipArchive(std::string_view bytes, ZipLimits limits) : bytes_(bytes), limits_(limits) {}

  std::string_view bytes_;
  ZipLimits limits_;
  std::unordered_set<std::string> names_;  // regular files only
  std::uint64_t unpacked_ = 0;             // by the entries read whole so far
};

std::expected<ZipArchive, ZipError> open_zip(std::string_view bytes, ZipLimits limits = {});

// Bytes as text, invalid UTF-8 replaced by U+FFFD.
std::string as_text(std::string bytes);

// The entry as text, invalid UTF-8 replaced by U+FFFD.
std::expected<std::string, EntryError> read_entry(ZipArchive& archive, std::string_view name);

}  // namespace tessoru::doc
