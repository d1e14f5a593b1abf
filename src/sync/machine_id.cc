/*
 * Picks the identifier from the first source that has one: the test variable, then the system's id
 * files, then a file in the data root. Only the last source writes to disk.
 */
#include "sync/machine_id.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "base/digest.h"
#include "base/replace_file.h"
#include "base/unicode.h"

namespace tessoru::sync {
namespace {

// A missing or unreadable file gives an empty string, which both callers treat as having no id.
std::string first_line(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  return std::string(tessoru_base::unicode::trim(line));
}

// Guards the kept file: a cut-off or edited id fails here, and `kept_id` replaces it with a new
// one.
bool plain_id(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The identifier kept in the data root, made on first use. When it cannot be written it still
// serves this run.
std::string kept_id(const std::filesystem::path& data_root) {
  const auto path = data_root / "machine-id";
  if (std::string id = first_line(path); plain_id(id)) return id;
  std::string id = tessoru_base::random_hex(16);
  std::error_code ec;
  std::filesystem::create_directories(data_root, ec);
  (void)tessoru_base::replace_file(path, id);
  return id;
}

}  // namespace

std::string machine_id(const std::filesystem::path& data_root) {
  if (const char* test = std::getenv("TESSORU_TEST_MACHINE_ID"); test && *test) return test;
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    if (std::string id = first_line(path); !id.empty()) {
      // Cut to 32 characters, the same length as a kept id.
      return tessoru_base::digest_hex("tessoru-machine:" + id).substr(0, 32);
    }
  }
  return kept_id(data_root);
}

}  // namespace tessoru::sync
