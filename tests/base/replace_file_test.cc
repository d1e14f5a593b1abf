/*
 * Checks replace_file on a real file system: the content and permission bits after a file is
 * created and then replaced, a target reached through a symbolic link, targets that are not
 * regular files, and a disk that fills up midway. The fixture gives each test a fresh temporary
 * directory and deletes it afterwards, first detaching the tmpfs that the disk test may have
 * mounted over it. Results are read back with plain stream, stat and directory calls, so a stray
 * temporary file shows up as an extra name.
 */
#include "base/replace_file.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using tessoru_base::replace_file;

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in place, so the pattern has to be a writable string;
    // afterwards it holds the real path.
    std::string pattern = (fs::temp_directory_path() / "tessoru-replace-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The unmount has to come first, because a mount point cannot be removed while something is
    // mounted on it. MNT_DETACH lets it succeed even if the mount is still busy.
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    fs::remove_all(dir_);
  }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    // Keeps the setuid, setgid and sticky bits along with rwx. A failed stat gives 0, which
    // matches none of the modes expected here.
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so sorting makes the lists comparable.
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
  bool mounted_ = false;
};

TEST_F(ReplaceFileTest, WritesNewFilesAndReplacesOldOnesKeepingTheirMode) {
  // The umask belongs to the whole process. It is pinned so that the 0644 below does not depend on
  // the environment, and put back at the end.
  const auto old_mask = ::umask(022);
  const auto file = dir_ / "words.csv";
  ASSERT_TRUE(replace_file(file, "a,b\n"));
  EXPECT_EQ(read(file), "a,b\n");
  EXPECT_EQ(mode_of(file), 0644u);

  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(replace_file(file, "c,d\n"));
  EXPECT_EQ(read(file), "c,d\n");
  EXPECT_EQ(mode_of(file), 0640u);

  // Without force_mode the existing 0640 would win, as in the step above; with it the requested
  // 0600 does.
  ASSERT_TRUE(replace_file(file, "key", 0600, /*force_mode=*/true));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(names(), std::vector<std::string>{"words.csv"});  // no temporary file stays
  ::umask(old_mask);
}

TEST_F(ReplaceFileTest, ALinkKeepsPointingAtTheReplacedFile) {
  const auto real = dir_ / "real.json";
  const auto link = dir_ / "link.json";
  ASSERT_TRUE(replace_file(real, "old"));
  fs::create_symlink(real, link);
  // A plain rename onto the link's path would swap the link itself for a regular file and leave
  // real.json holding "old".
  ASSERT_TRUE(replace_file(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(real), "new");
}

TEST_F(ReplaceFileTest, RefusesAnythingButARegularFileWithoutOpeningIt) {
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directory(dir_ / "folder");
  for (const auto& target : {fifo, dir_ / "folder", fs::path("/dev/null")}) {
    // Opening a FIFO for writing would block until a reader came.
    const auto done = replace_file(target, "x");
    ASSERT_FALSE(done) << target;
    EXPECT_EQ(done.error(), "not a regular file");
  }
  const auto missing = replace_file(dir_ / "no-such-folder" / "a.json", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST_F(ReplaceFileTest, AFullDiskLeavesTheOldFileAsItWas) {
  // Mounting needs privileges that an ordinary user lacks, so the test is skipped there.
  if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  mounted_ = true;
  const auto file = dir_ / "backup.json";
  const std::string good(20 * 1024, 'g');
  ASSERT_TRUE(replace_file(file, good));
  // 20 KiB fits in the 64 KiB file system, but 100 KiB would not fit even in an empty one, so the
  // replacement has to fail for lack of space.
  const auto done = replace_file(file, std::string(100 * 1024, 'n'));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "No space left on device");
  EXPECT_EQ(read(file), good);
  EXPECT_EQ(names(), std::vector<std::string>{"backup.json"});
}

}  // namespace
