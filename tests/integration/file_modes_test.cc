// The modes of what a first run leaves in a fresh data root: the learner's words, key and log are
// the owner's alone, whatever the umask lets through.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "integration/driver.h"

namespace fs = std::filesystem;
using tessoru_test::fresh_home;
using tessoru_test::run_driver;

namespace {

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(FileModes, AFreshDataRootIsTheOwnersAlone) {
  const auto home = fresh_home("file-modes");
  const auto old_mask = ::umask(022);
  const auto run =
      run_driver(home, {"add_vocab", R"({"lemma":"猫","reading":"ねこ","lang":"ja","gloss":"cat"})",
                        "set_cloud_key", R"({"value":"sk-test-key"})"});
  ::umask(old_mask);
  ASSERT_EQ(run.lines, (std::vector<std::string>{"OK 1", "OK null"}));

  const fs::path root = home / ".tessoru";
  EXPECT_EQ(mode_of(root), 0700u);
  for (const char* name : {"tessoru.db", "secrets.json", "logs/startup.log"}) {
    EXPECT_EQ(mode_of(root / name), 0600u) << name;
  }
  for (const char* name : {"tessoru.db-wal", "tessoru.db-shm", "tessoru.db-journal"}) {
    if (fs::exists(root / name)) {
      EXPECT_EQ(mode_of(root / name), 0600u) << name;
    }
  }
  fs::remove_all(home);
}

}  // namespace
