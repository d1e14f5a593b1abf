#pragma once
// A file written under a temporary name beside its destination and moved into place only when it
// is complete, so that a reader never sees half a database.

#include <expected>
#include <filesystem>
#include <string>

namespace tessoru_dicts {

class PendingFile {
 public:
  // Creates an empty temporary file in the destination's folder, readable as the user's umask
  // allows.
  static std::expected<PendingFile, std::string> create(const std::filesystem::path& dest);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  // Removes the temporary file unless it was committed.
  ~PendingFile();

  const std::filesystem::path& temp() const { return temp_; }
  const std::filesystem::path& dest() const { return dest_; }

  // Flushes the file to disk and moves it to the destination; an existing destination is an
  // error unless `replace`.
  std::expected<void, std::string> commit(bool replace);

 private:
  PendingFile(std::filesystem::path dest, std::filesystem::path temp, int slot);
  std::filesystem::path dest_, temp_;
  int slot_ = -1;  // in the list that an interrupt clears
};

// On SIGINT, SIGTERM and SIGHUP, removes every temporary file not yet committed and exits.
void remove_pending_files_on_signal();

}  // namespace tessoru_dicts
