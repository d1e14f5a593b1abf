#pragma once
// The asset server's manifest.json: every asset it offers, by asset code.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tessoru_assets {

struct AssetEntry {
  std::string code;     // first 16 hexadecimal digits of the SHA-256 of the asset name
  std::string archive;  // file name on the server, of the temporary file and of a stored archive
  std::string sha256;   // expected digest in hexadecimal, either case; empty: not verified
  std::uint64_t size = 0;
  bool enc = false;  // true: enciphered archive kept as it is; false: gzip tar to unpack
};

struct Manifest {
  std::string version;  // read and not used
  std::vector<AssetEntry> assets;
};

// Parses the manifest strictly: every key required and given once (other keys ignored), types and
// the unsigned 64-bit range checked, only white space after the document. The error is the
// reader's message with its position.
std::expected<Manifest, std::string> parse_manifest(std::string_view text);

// The first entry with exactly this code, or nullptr.
const AssetEntry* find_entry(const Manifest& manifest, std::string_view code);

}  // namespace tessoru_assets
