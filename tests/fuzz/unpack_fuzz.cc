// Unpacking a downloaded gzip tar on any bytes: it comes back normally, and whatever it wrote into
// the root is regular files (never linked twice) and folders, nothing else.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/unpack.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path work =
      fs::temp_directory_path() / ("tessoru-fuzz-unpack-" + std::to_string(::getpid()));
  const fs::path root = work / "root", archive = work / "in.tar.gz";
  fs::remove_all(work);
  fs::create_directories(root);
  std::ofstream(archive, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  (void)tessoru_assets::unpack_tar_gz(archive, root, 16u << 20);
  for (const auto& entry : fs::recursive_directory_iterator(work)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0) __builtin_trap();
    if (S_ISDIR(st.st_mode)) continue;
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) __builtin_trap();
  }
  fs::remove_all(work);
  return 0;
}
