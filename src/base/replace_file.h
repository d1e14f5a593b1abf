#pragma once
// Writing a file the learner keeps (exports, backups, keys) so that it is whole or untouched.
//
// The text goes to a new file beside the target, is flushed to the disk and renamed over the
// target: a full disk, a crash or a kill leaves the old file as it was, never half of the new one,
// and the temporary file is removed on failure. Only a regular file (or a link to one) or a name
// not yet taken can be replaced: writing into a FIFO or a device would block or do harm.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace tessoru_base {

// Replaces `target` with `bytes`. A new file gets `mode` (less the umask); a replaced one keeps
// its own mode unless `force_mode`. The error is the system's text ("No space left on device"),
// or "not a regular file".
std::expected<void, std::string> replace_file(const std::filesystem::path& target,
                                              std::string_view bytes, mode_t mode = 0644,
                                              bool force_mode = false);

}  // namespace tessoru_base
