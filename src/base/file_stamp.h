#pragma once
// What identifies a file's content without reading it: its canonical path, size and change time.
//
// A value derived from a read-only file (a dictionary's answer) and kept across runs is still
// true while the file's stamp is the same; a replaced or rewritten file has another stamp.

#include <filesystem>
#include <string>

namespace tessoru_base {

// Empty when the file cannot be examined.
std::string file_stamp(const std::filesystem::path& path);

}  // namespace tessoru_base
