#pragma once
// Files and folders only their owner may open: the learner's data, keys and logs.

#include <filesystem>
#include <system_error>

namespace tessoru_base {

// Creates `file` empty with mode 0600 when it does not exist, or takes the group's and others'
// rights away from it when it does.
std::error_code make_owner_only_file(const std::filesystem::path& file);

// Creates `dir` and its missing parents, giving `dir` itself mode 0700 (also when it exists).
std::error_code make_owner_only_dir(const std::filesystem::path& dir);

}  // namespace tessoru_base
