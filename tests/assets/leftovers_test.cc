// Unpacks that fail or are cut short: nothing half-unpacked counts as installed, the next start
// removes what was left and fetches the asset again.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "assets/asset_env.h"
#include "assets/ensure.h"
#include "assets/unpack.h"
#include "fixtures/tar_maker.h"

namespace {

namespace fs = std::filesystem;
using tessoru_assets::code;
using tessoru_test::read_file;
using tessoru_test::tar_file;
using tessoru_test::tree;

// Bytes gzip cannot shrink, so that a cut in the archive is a cut in the model's data.
std::string noise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

struct KokoroArchive {
  std::string model = noise(4u << 20, 7);
  std::string voices = "voices";
  std::string bytes;
  KokoroArchive() {
    const auto tar = tessoru_test::tar_bytes({tessoru_test::tar_dir("kokoro/"),
                                              tar_file("kokoro/model.onnx", model),
                                              tar_file("kokoro/voices.bin", voices)});
    bytes.assign(tar.begin(), tar.end());
  }
};

class Leftovers : public tessoru_test::AssetEnv {
 protected:
  void SetUp() override {
    AssetEnv::SetUp();
    // Every start-up asset but the speech engine is there.
    ::setenv("TESSORU_VOICE_MODEL", (work_ / "voice").c_str(), 1);
    tessoru_test::write_file(work_ / "voice" / "model.onnx", "m");
    for (const char* f : {"jmdict.db", "accent.db", "grammar.db", "zh-ja.db"})
      tessoru_test::write_file(fs::path("dict") / f, "x");
  }
  void start() { (void)tessoru_assets::ensure_and_resolve(data_root_, recorder(), limits_); }
  bool kokoro_present() {
    return tessoru_assets::present("kokoro", tessoru_assets::resolve(data_root_), root_);
  }
  // The second start: the archive is served whole, fetched, unpacked and found.
  void expect_fetched_whole_at_next_start(const KokoroArchive& whole) {
    tessoru_fakes::AssetServerFake fixed;
    fixed.offer(code("kokoro"), "kokoro.tar.gz", whole.bytes, false);
    ::setenv("TESSORU_ASSETS_BASE", fixed.base_url().c_str(), 1);
    reports_.clear();
    start();
    ASSERT_FALSE(reports_.empty());
    EXPECT_EQ(reports_.back().id, "kokoro");
    EXPECT_STREQ(tessoru_assets::phase_name(reports_.back().phase), "done");
    const auto source = tessoru_assets::model_source("kokoro", data_root_);
    ASSERT_TRUE(source.has_value());
    ASSERT_TRUE(source->is_dir());
    EXPECT_EQ(read_file(source->path() / "model.onnx"), whole.model);
    EXPECT_EQ(tree(root_),
              (std::vector<std::string>{"kokoro/", "kokoro/model.onnx", "kokoro/voices.bin"}));
  }
};

TEST_F(Leftovers, TruncatedArchiveInstallsNothingAndIsFetchedAgain) {
  const KokoroArchive whole;
  server_.offer(code("kokoro"), "kokoro.tar.gz", whole.bytes.substr(0, whole.bytes.size() / 2),
                false);
  start();
  ASSERT_FALSE(reports_.empty());
  EXPECT_STREQ(tessoru_assets::phase_name(reports_.back().phase), "error");
  EXPECT_FALSE(kokoro_present());
  EXPECT_FALSE(fs::exists(root_ / "kokoro"));
  expect_fetched_whole_at_next_start(whole);
}

TEST_F(Leftovers, UnpackKilledHalfWayIsFetchedAgain) {
  const KokoroArchive whole;
  fs::create_directories(root_);
  // The child unpacks from a pipe that the test fills only half, so it is held mid-unpack.
  const fs::path part = root_ / "kokoro.tar.gz.part";
  ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)tessoru_assets::unpack_tar_gz(part, root_, std::uint64_t{1} << 33);
    ::_exit(0);
  }
  FILE* pipe = std::fopen(part.c_str(), "wb");
  ASSERT_NE(pipe, nullptr);
  const std::size_t half = whole.bytes.size() * 3 / 5;
  ASSERT_EQ(std::fwrite(whole.bytes.data(), 1, half, pipe), half);
  std::fflush(pipe);
  // Wait until model bytes are on disk: the child is then writing the model and blocks on the
  // pipe for the rest, which never comes.
  auto written = [&] {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (it->path().filename() == "model.onnx" && it->is_regular_file(ec) && it->file_size(ec) > 0)
        return true;
    }
    return false;
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!written() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(written());
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  std::fclose(pipe);

  EXPECT_FALSE(kokoro_present());
  expect_fetched_whole_at_next_start(whole);
}

TEST_F(Leftovers, CompleteStagingIsMovedIntoPlaceAndStaleFilesGo) {
  // A move cut short after a complete unpack: the marker is there, part of it already moved.
  tessoru_test::write_file(root_ / "kokoro" / "voices.bin", "voices");
  tessoru_test::write_file(tessoru_assets::staging_dir(root_, "k.tar.gz") / "kokoro" / "model.onnx",
                           "model");
  tessoru_test::write_file(tessoru_assets::staged_marker(root_, "k.tar.gz"), "");
  // A half unpack, a stale temporary file and a marker of nothing.
  tessoru_test::write_file(tessoru_assets::staging_dir(root_, "x.tar.gz") / "x" / "half", "h");
  tessoru_test::write_file(root_ / "big.enc.part", "partial");
  tessoru_test::write_file(tessoru_assets::staged_marker(root_, "gone.tar.gz"), "");

  start();
  EXPECT_TRUE(server_.requests().empty()) << "nothing was missing once the move was finished";
  EXPECT_EQ(tree(root_),
            (std::vector<std::string>{"kokoro/", "kokoro/model.onnx", "kokoro/voices.bin"}));
  EXPECT_EQ(read_file(root_ / "kokoro" / "model.onnx"), "model");
}

}  // namespace
