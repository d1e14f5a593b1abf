#pragma once
// The in-memory file map of an enciphered model archive: member name → the member's bytes.
//
// An enciphered archive is read whole, decrypted and authenticated, and its gzip-compressed tar is
// split into members in memory; nothing is written to disk. Model loaders take their files from the
// map (ONNX Runtime sessions from bytes) and drop it once their sessions are built.
//
// Member names: the tar path as UTF-8 (invalid bytes as U+FFFD), backslashes turned into slashes,
// then everything up to and including the first slash removed, so "kokoro/model.onnx" is
// "model.onnx" and "x/voices/a.bin" is "voices/a.bin". Only regular files enter the map; a later
// member of the same name replaces an earlier one.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/crypto.h"

namespace tessoru_assets {

using FileMap = std::unordered_map<std::string, std::vector<std::uint8_t>>;

// Bounds on what one archive may make us hold.
struct FileMapLimits {
  std::uint64_t file_bytes = std::uint64_t{1} << 30;    // the archive file: 1 GiB
  std::uint64_t member_bytes = std::uint64_t{2} << 30;  // all members together: 2 GiB
};

// Opens an enciphered archive with the build's key.
std::expected<FileMap, std::string> decrypt_model(const std::filesystem::path& path);
// The same with a given key (tools and tests).
std::expected<FileMap, std::string> decrypt_model(const std::filesystem::path& path,
                                                  const crypto::Key& key,
                                                  const FileMapLimits& limits = {});

// Splits a decrypted archive (gzip-compressed tar) into its members.
std::expected<FileMap, std::string> read_file_map(std::span<const std::uint8_t> gzip_tar,
                                                  const FileMapLimits& limits = {});

// The map name of a tar member path.
std::string member_name(std::string_view tar_path);

}  // namespace tessoru_assets
