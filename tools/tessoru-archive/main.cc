// tessoru-archive: makes and inspects enciphered model archives.
//
//   tessoru-archive seal --key-hex HEX DIR OUT   gzip tar of DIR (members "{DIR's name}/..."),
//                                                enciphered under the key, written to OUT
//   tessoru-archive open [--key-hex HEX] FILE    "name<TAB>size" per member of the file map, in
//                                                byte order of names (no key: the build's key)
//
// A failure prints "ERR <message>" and exits with 1; a usage error exits with 2.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/crypto.h"
#include "assets/file_map.h"
#include "pack.h"

namespace {

using tessoru_assets::crypto::Key;

constexpr const char* kUsage =
    "usage: tessoru-archive seal --key-hex HEX DIR OUT\n"
    "       tessoru-archive open [--key-hex HEX] FILE\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int fail(const std::string& message) {
  std::printf("ERR %s\n", message.c_str());
  return 1;
}

// Splits off "--key-hex HEX" wherever it stands; the rest are the positional arguments.
struct Args {
  std::optional<std::string> key_hex;
  std::vector<std::string> rest;
  bool bad = false;
};

Args parse(int argc, char** argv) {
  Args args;
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--key-hex") {
      if (i + 1 >= argc || args.key_hex) {
        args.bad = true;
        break;
      }
      args.key_hex = argv[++i];
    } else if (a.starts_with("--")) {
      args.bad = true;
      break;
    } else {
      args.rest.emplace_back(a);
    }
  }
  return args;
}

int seal(const Args& args) {
  if (!args.key_hex || args.rest.size() != 2) return usage();
  auto key = tessoru_assets::crypto::key_from_hex(*args.key_hex);
  if (!key) return fail(key.error());
  auto tar = tessoru_archive::pack_dir(args.rest[0]);
  if (!tar) return fail(tar.error());
  const auto sealed = tessoru_assets::crypto::seal(*tar, *key);
  std::ofstream out(args.rest[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(sealed.data()),
            static_cast<std::streamsize>(sealed.size()));
  out.close();
  if (!out) return fail("写 " + args.rest[1] + " 失败");
  return 0;
}

int open(const Args& args) {
  if (args.rest.size() != 1) return usage();
  std::expected<tessoru_assets::FileMap, std::string> map;
  if (args.key_hex) {
    auto key = tessoru_assets::crypto::key_from_hex(*args.key_hex);
    if (!key) return fail(key.error());
    map = tessoru_assets::decrypt_model(args.rest[0], *key);
  } else {
    map = tessoru_assets::decrypt_model(args.rest[0]);
  }
  if (!map) return fail(map.error());
  std::vector<std::pair<std::string_view, std::size_t>> members;
  for (const auto& [name, bytes] : *map) members.emplace_back(name, bytes.size());
  std::sort(members.begin(), members.end());
  for (const auto& [name, size] : members)
    std::printf("%.*s\t%zu\n", static_cast<int>(name.size()), name.data(), size);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  const Args args = parse(argc, argv);
  if (args.bad) return usage();
  if (command == "seal") return seal(args);
  if (command == "open") return open(args);
  return usage();
}
