/*
 * Checks that opening by name accepts regular files only, returns at once on a FIFO, and that
 * reading holds to a byte cap. Each test works in a folder named after the process id, made empty
 * beforehand and removed afterwards.
 */
#include "base/named_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using tessoru_base::NamedFileError;

class NamedFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tessoru-named-file-" + std::to_string(::getpid()));
    // Clears what an interrupted run with the same process id may have left; mkfifo and
    // create_symlink fail if their name already exists.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(NamedFile, OnlyRegularFilesOpenAndNothingWaits) {
  // No writer ever opens this FIFO: a blocking open would wait here for ever.
  const fs::path fifo = dir_ / "pipe.srt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& p : {fifo, fs::path("/dev/zero"), fs::path("/dev/null")}) {
    const auto file = tessoru_base::open_named_file(p);
    ASSERT_FALSE(file) << p;
    EXPECT_EQ(file.error(), NamedFileError::kNotRegular) << p;
    EXPECT_FALSE(tessoru_base::read_named_file(p, 1024)) << p;
  }
  EXPECT_EQ(tessoru_base::named_file_error_text(fifo, NamedFileError::kNotRegular),
            "pipe.srt 不是普通文件");
  const auto folder = tessoru_base::open_named_file(dir_);
  ASSERT_FALSE(folder);
  // A folder gets the system's own error code, unlike the FIFO and the devices above, which give
  // kNotRegular.
  EXPECT_EQ(folder.error(), std::errc::is_a_directory);
  const auto missing = tessoru_base::open_named_file(dir_ / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);

  // A regular file reads in blocking mode, also through a symbolic link.
  const fs::path text = dir_ / "a.txt";
  std::ofstream(text) << "abc";
  fs::create_symlink(text, dir_ / "link.txt");
  // The cap of 3 equals the file's size. value_or turns a failed read into a plain mismatch.
  EXPECT_EQ(tessoru_base::read_named_file(dir_ / "link.txt", 3).value_or(""), "abc");
}

TEST_F(NamedFile, TheCapTakesTheFileAtItAndRefusesOneBytePast) {
  const fs::path text = dir_ / "big.srt";
  std::ofstream(text) << "0123456789";
  EXPECT_EQ(tessoru_base::read_named_file(text, 10).value_or(""), "0123456789");
  const auto past = tessoru_base::read_named_file(text, 9);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), NamedFileError::kTooLarge);
  // The cap is passed in bytes and shown in MB.
  EXPECT_EQ(tessoru_base::named_file_error_text(text, past.error(), 32ull * 1024 * 1024),
            "big.srt 超过 32 MB");
}

}  // namespace
