// The folders a test finds for its checkout, with and without the ones CTest passes.
#include "fixtures/build_dirs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string quote(const std::string& s) {
  return "'" + s + "'";
}

// Runs this test in a child process with `env` before it; answers the two folders it found.
std::string folders_in_child(const std::string& env) {
  const fs::path out = fs::path(testing::TempDir()) / ("build-dirs-" + std::to_string(getpid()));
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string cmd = "env " + env + " TESSORU_BUILD_DIRS_OUT=" + quote(out.string()) + " " +
                          quote(self) + " --gtest_filter=BuildDirs.* >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  fs::remove(out);
  return text.str();
}

TEST(BuildDirs, TheEnvironmentWinsAndWithoutItTheExecutableAndItsCacheTellTheFolders) {
  if (const char* out = std::getenv("TESSORU_BUILD_DIRS_OUT")) {
    std::ofstream(out) << tessoru_test::binary_dir().string() << "\n"
                       << tessoru_test::source_dir().string() << "\n";
    return;
  }
  EXPECT_EQ(folders_in_child("TESSORU_BINARY_DIR=/b/build TESSORU_SOURCE_DIR=/s/src"),
            "/b/build\n/s/src\n");

  // What CTest passes is what an executable run by hand finds for itself.
  const char* binary = std::getenv("TESSORU_BINARY_DIR");
  const char* source = std::getenv("TESSORU_SOURCE_DIR");
  if (!binary || !source) GTEST_SKIP() << "run by CTest, which names both folders";
  EXPECT_EQ(folders_in_child("-u TESSORU_BINARY_DIR -u TESSORU_SOURCE_DIR"),
            std::string(binary) + "\n" + source + "\n");
  // An empty variable counts as unset.
  EXPECT_EQ(folders_in_child("TESSORU_BINARY_DIR= TESSORU_SOURCE_DIR="),
            std::string(binary) + "\n" + source + "\n");
}

}  // namespace
