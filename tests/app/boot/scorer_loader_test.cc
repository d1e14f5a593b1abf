// The pronunciation scorer's loader over a data root: the model directory, the enciphered archive
// (whose error passes through unchanged), no asset, and the guard that turns a throw into a line.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/boot/model_loaders.h"
#include "app/state/soft.h"
#include "assets/file_map.h"
#include "assets/paths.h"
#include "fixtures/score_fixtures.h"
#include "score-jp/jp_voice_scorer.h"

namespace fs = std::filesystem;

namespace {

class ScorerLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("TESSORU_ASSETS_DIR");
    ::unsetenv("TESSORU_VOICE_MODEL");
    // The process id keeps parallel runs apart, and remove_all clears what an earlier process with
    // the same id may have left.
    root_ = fs::temp_directory_path() / ("tessoru-scorer-loader-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    // Asked for after both variables are cleared, so an inherited value cannot affect where the
    // fixtures go.
    assets_ = tessoru_assets::assets_root(root_);
    fs::create_directories(assets_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Copies a fixture folder to the place where the loader looks for the model directory. Existing
  // files are not overwritten, so a test can install one fixture per root.
  void install(const std::string& fixture) {
    fs::copy(tessoru_test::score_fixture(fixture), assets_ / "jp-speech",
             fs::copy_options::recursive);
  }

  fs::path root_, assets_;
};

TEST_F(ScorerLoader, LoadsTheModelDirectory) {
  install("fixed-kanji");
  const auto scorer = tessoru::load_voice_scorer(root_);
  // The result has two layers, an expected that holds a pointer, and both are checked before the
  // scorer is used.
  ASSERT_TRUE(scorer) << scorer.error();
  ASSERT_NE(*scorer, nullptr);
  EXPECT_FALSE((*scorer)->kana_only());
  EXPECT_FALSE((*scorer)->do_normalize());
}

// The steps build on one root: first empty, then with a bad archive, then with a broken directory
// beside it. The order matters, because the directory would hide the archive's error if it came
// first.
TEST_F(ScorerLoader, NamesEachMissingOrBrokenSource) {
  EXPECT_EQ(tessoru::load_voice_scorer(root_).error(), "未找到语音模型资产");

  const auto archive = tessoru_assets::archive_path("jp-speech", assets_);
  // The temporary stream closes at the end of this statement, so the bytes are on disk before
  // decrypt_model opens the file.
  std::ofstream(archive, std::ios::binary) << "not an archive";
  // The expected text is taken from the decryption call itself, so the test holds whatever its
  // wording is.
  const auto opened = tessoru_assets::decrypt_model(archive);
  ASSERT_FALSE(opened);
  EXPECT_EQ(tessoru::load_voice_scorer(root_).error(), opened.error());

  // The directory is preferred over the archive.
  install("broken-meta");
  // The bad archive is still present, so an error that names meta.json shows the directory was
  // read instead.
  EXPECT_TRUE(tessoru::load_voice_scorer(root_).error().starts_with("meta.json: "));
}

TEST(Soft, AThrowBecomesItsFirstLine) {
  using Result = std::expected<int, std::string>;
  // The text is cut at the first carriage return or line feed, so "a\r\nb" gives "a" with no
  // trailing return.
  EXPECT_EQ(tessoru::soft([]() -> Result { throw std::runtime_error("a\r\nb"); }).error(), "a");
  EXPECT_EQ(tessoru::soft([]() -> Result { throw std::runtime_error("a\nb"); }).error(), "a");
  // An int is not a std::exception and has no message to take, so a fixed text stands in for it.
  EXPECT_EQ(tessoru::soft([]() -> Result { throw 7; }).error(), "载入时 panic");
  EXPECT_EQ(tessoru::soft([]() -> Result { return 3; }).value(), 3);
}

}  // namespace
