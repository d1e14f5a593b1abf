/*
 * Gives each download test its own folders, environment and local server, and takes them down
 * again afterwards. Tests hand `limits_` and `recorder()` to the code they run, then compare
 * `report_lines()` and `tree()` with what they expect. The environment and the working folder
 * belong to the whole process, so tests built on this must run one after another within a process.
 */
#pragma once
// The setting of the download tests: a fresh working folder and data root, no asset variables but
// TESSORU_ASSETS_BASE (pointed at a loopback asset-server fake), shortened time-outs, and the
// progress reports collected in order.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/limits.h"
#include "assets/paths.h"
#include "assets/progress.h"
#include "fakes/asset_server_fake.h"

namespace tessoru_test {

namespace fs = std::filesystem;

// Cleared before and after each test. A variable missing from this list would let a setting of the
// machine reach the tests.
inline const char* const kAssetVars[] = {
    "TESSORU_ASSETS_DIR", "TESSORU_VOICE_MODEL", "TESSORU_ASR_MODEL", "TESSORU_TTS_MODEL",
    "TESSORU_DICT",       "TESSORU_ACCENT",      "TESSORU_GRAMMAR",   "TESSORU_UNIDIC",
    "TESSORU_DICT_ZH",    "TESSORU_ASSETS_BASE"};

// A file that cannot be opened reads as an empty string, so a test that must tell missing from
// empty has to check for existence itself.
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

// Every file and link under `dir`, relative, in order.
inline std::vector<std::string> tree(const fs::path& dir) {
  std::vector<std::string> out;
  // With an error code the walk does not throw: a folder that is not there gives an empty list.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Links are marked "@" and folders "/". The link test comes first because is_directory follows
    // links and would mark a link to a folder as a folder.
    out.push_back(fs::relative(it->path(), dir).generic_string() + (it->is_symlink()     ? "@"
                                                                    : it->is_directory() ? "/"
                                                                                         : ""));
  }
  // The order of a directory walk is unspecified, so the list is sorted to be comparable.
  std::sort(out.begin(), out.end());
  return out;
}

class AssetEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kAssetVars) ::unsetenv(v);
    old_cwd_ = fs::current_path();
    // The process id and the test name together keep the folders of parallel runs and of different
    // tests apart.
    work_ = fs::temp_directory_path() /
            ("tessoru-dl-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(work_);
    fs::create_directories(work_ / "cwd");
    fs::current_path(work_ / "cwd");
    // SetUp only works out the data paths and does not create them, so tests start without a data
    // root.
    data_root_ = work_ / "home" / ".tessoru";
    root_ = data_root_ / "assets" / "v1";
    // UniDic counts as present through a complete folder of its own, whatever the machine has.
    for (const char* f : {"dicrc", "sys.dic", "matrix.bin", "char.bin", "unk.dic"})
      write_file(work_ / "unidic" / f, "x");
    ::setenv("TESSORU_UNIDIC", (work_ / "unidic").c_str(), 1);
    ::setenv("TESSORU_ASSETS_BASE", server_.base_url().c_str(), 1);
    limits_.connect_timeout = std::chrono::milliseconds(5000);
    // A stalled transfer is given up after a second instead of holding up the test run.
    limits_.low_speed_time = std::chrono::seconds(1);
    limits_.manifest_timeout = std::chrono::milliseconds(5000);
  }
  void TearDown() override {
    server_.release_stalls();
    // The working folder lies inside `work_`, so the process has to leave it before the tree is
    // removed.
    fs::current_path(old_cwd_);
    fs::remove_all(work_);
    for (const char* v : kAssetVars) ::unsetenv(v);
  }

  // The callback writes into this fixture and must not be called after the test has ended.
  tessoru_assets::ProgressFn recorder() {
    return [this](tessoru_assets::Progress p) { reports_.push_back(std::move(p)); };
  }
  // The reports as "id phase received/total".
  std::vector<std::string> report_lines() const {
    std::vector<std::string> out;
    for (const auto& p : reports_) {
      out.push_back(p.id + " " + tessoru_assets::phase_name(p.phase) + " " +
                    std::to_string(p.received) + "/" + std::to_string(p.total));
    }
    return out;
  }

  tessoru_fakes::AssetServerFake server_;
  tessoru_assets::Limits limits_;
  std::vector<tessoru_assets::Progress> reports_;
  fs::path old_cwd_, work_, data_root_, root_;
};

}  // namespace tessoru_test
