/*
 * Checks where each asset is looked for and when it counts as present, using small dummy files in
 * a throwaway folder tree. The fixture clears the asset variables and moves into an empty working
 * folder; a test then sets variables or creates files and resolves again to see the choice change.
 * Both the environment and the working folder belong to the whole process, so these tests cannot
 * share one process in parallel threads. The last tests cover the codes derived from asset names
 * and a fetch whose server cannot be reached.
 */
#include "assets/paths.h"
#include "base/digest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "assets/ensure.h"

namespace fs = std::filesystem;
using tessoru_assets::ModelSource;

namespace {

// Cleared before and after each fixture test, so a variable that a new test sets must be added
// here or it leaks into the next one.
const char* const kVars[] = {"TESSORU_ASSETS_DIR", "TESSORU_VOICE_MODEL", "TESSORU_ASR_MODEL",
                             "TESSORU_TTS_MODEL",  "TESSORU_DICT",        "TESSORU_ACCENT",
                             "TESSORU_GRAMMAR",    "TESSORU_UNIDIC",      "TESSORU_DICT_ZH",
                             "TESSORU_ASSETS_BASE"};

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// Creates the first `files` names, so 4 leaves out only unk.dic; the count must not exceed the
// five names.
void make_unidic(const fs::path& dir, int files = 5) {
  const char* names[] = {"dicrc", "sys.dic", "matrix.bin", "char.bin", "unk.dic"};
  for (int i = 0; i < files; ++i) touch(dir / names[i]);
}

// Each test runs in a fresh working folder with no asset variables set.
class AssetPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVars) ::unsetenv(v);
    old_cwd_ = fs::current_path();
    // The process id and test name keep test processes running side by side out of each other's
    // folders.
    work_ = fs::temp_directory_path() /
            ("tessoru-assets-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(work_);
    fs::create_directories(work_ / "cwd");
    fs::current_path(work_ / "cwd");
    data_root_ = work_ / "home" / ".tessoru";
    // The default root, used while TESSORU_ASSETS_DIR is unset; SetUp does not create it.
    root_ = data_root_ / "assets" / "v1";
  }
  void TearDown() override {
    // Leaves the folder before deleting it, so the process is not left in a working folder that no
    // longer exists.
    fs::current_path(old_cwd_);
    fs::remove_all(work_);
    for (const char* v : kVars) ::unsetenv(v);
  }
  // Names a system folder that does not exist, so a UniDic installed on the machine cannot change
  // the result.
  tessoru_assets::Paths resolve() {
    return tessoru_assets::resolve(data_root_, work_ / "no-system");
  }

  fs::path old_cwd_, work_, data_root_, root_;
};

TEST_F(AssetPaths, EmptyEverythingResolvesToTheAssetsRoot) {
  const auto p = resolve();
  EXPECT_EQ(p.voice, root_ / "jp-speech");
  EXPECT_EQ(p.asr, root_ / "asr-jp");
  EXPECT_EQ(p.tts, root_ / "kokoro");
  EXPECT_EQ(p.jmdict, root_ / "dict" / "jmdict.db");
  EXPECT_EQ(p.accent, root_ / "dict" / "accent.db");
  EXPECT_EQ(p.grammar, root_ / "dict" / "grammar.db");
  EXPECT_EQ(p.unidic, root_ / "unidic");
}

TEST_F(AssetPaths, WorkingFolderCandidateWinsWhileItExists) {
  fs::create_directories("models/kokoro");
  EXPECT_EQ(resolve().tts, fs::path("models/kokoro"));
  fs::remove_all("models");
  // The same call now answers differently: the candidate is looked up on each resolve, not
  // remembered.
  EXPECT_EQ(resolve().tts, root_ / "kokoro");
}

TEST_F(AssetPaths, OverridesAreVerbatimAndEmptyOrInvalidOnesIgnored) {
  ::setenv("TESSORU_TTS_MODEL", "", 1);
  EXPECT_EQ(resolve().tts, root_ / "kokoro");
  ::setenv("TESSORU_TTS_MODEL", "/nowhere/kokoro", 1);
  // The folder does not exist, yet the override is taken without a check.
  EXPECT_EQ(resolve().tts, fs::path("/nowhere/kokoro"));
  ::setenv("TESSORU_TTS_MODEL", "/bad\xff", 1);
  // The byte 0xff cannot occur in UTF-8, so this value is skipped and the default returns.
  EXPECT_EQ(resolve().tts, root_ / "kokoro");
  ::setenv("TESSORU_ASSETS_DIR", "rel/assets", 1);
  EXPECT_EQ(resolve().voice, fs::path("rel/assets/jp-speech"));
  EXPECT_EQ(tessoru_assets::assets_root(data_root_), fs::path("rel/assets"));
}

TEST_F(AssetPaths, PresenceRules) {
  // Resolved once, while nothing exists; the files created below land at these same paths, so `p`
  // stays valid throughout.
  auto p = resolve();
  for (const char* name : {"jp-speech", "asr-jp", "kokoro", "dict", "dict-zh", "unidic", "", "x"}) {
    EXPECT_FALSE(tessoru_assets::present(name, p, root_)) << name;
  }
  touch(root_ / "asr-jp" / "tokens.txt");
  EXPECT_TRUE(tessoru_assets::present("asr-jp", p, root_));

  touch(root_ / "dict" / "jmdict.db");
  touch(root_ / "dict" / "accent.db");
  // Two of the three databases are not enough; grammar.db completes the set.
  EXPECT_FALSE(tessoru_assets::present("dict", p, root_));
  touch(root_ / "dict" / "grammar.db");
  EXPECT_TRUE(tessoru_assets::present("dict", p, root_));

  // Chinese glosses: beside JMdict, unless the variable names a missing file.
  touch(root_ / "dict" / "zh-ja.db");
  EXPECT_TRUE(tessoru_assets::present("dict-zh", p, root_));
  ::setenv("TESSORU_DICT_ZH", (work_ / "missing.db").c_str(), 1);
  // `p` was not resolved again, so present() itself must read the variable.
  EXPECT_FALSE(tessoru_assets::present("dict-zh", p, root_));

  make_unidic(root_ / "unidic", 4);
  EXPECT_FALSE(tessoru_assets::present("unidic", p, root_));
  make_unidic(root_ / "unidic");
  EXPECT_TRUE(tessoru_assets::present("unidic", p, root_));

  // A model is present through its enciphered archive too.
  touch(tessoru_assets::archive_path("kokoro", root_));
  // No kokoro folder was made in this test, so the archive alone decides.
  EXPECT_TRUE(tessoru_assets::present("kokoro", p, root_));
}

TEST_F(AssetPaths, SystemUnidicWhenNoCompleteCopyElsewhere) {
  const fs::path system = work_ / "system-unidic";
  make_unidic(system);
  EXPECT_EQ(tessoru_assets::resolve(data_root_, system).unidic, system);
  ::setenv("TESSORU_UNIDIC", (work_ / "partial").c_str(), 1);
  make_unidic(work_ / "partial", 3);
  // Unlike the model override, this one needs a complete folder: with three of five files it is
  // passed over for the system copy, and with all five it wins.
  EXPECT_EQ(tessoru_assets::resolve(data_root_, system).unidic, system);
  make_unidic(work_ / "partial");
  EXPECT_EQ(tessoru_assets::resolve(data_root_, system).unidic, work_ / "partial");
}

TEST_F(AssetPaths, ModelSourcePrefersTheDirectory) {
  EXPECT_EQ(tessoru_assets::model_source("kokoro", data_root_), std::nullopt);
  touch(tessoru_assets::archive_path("kokoro", root_));
  EXPECT_EQ(tessoru_assets::model_source("kokoro", data_root_),
            (ModelSource{ModelSource::Enc{tessoru_assets::archive_path("kokoro", root_)}}));
  touch(root_ / "kokoro" / "model.onnx");
  // The archive is still there, so this shows precedence and not just a fallback.
  EXPECT_EQ(tessoru_assets::model_source("kokoro", data_root_),
            (ModelSource{ModelSource::Dir{root_ / "kokoro"}}));
  touch(root_ / "dict" / "jmdict.db");
  // The dictionary file exists, but `dict` is not a model and so has no model source.
  EXPECT_EQ(tessoru_assets::model_source("dict", data_root_), std::nullopt);
  EXPECT_EQ(tessoru_assets::model_source("", data_root_), std::nullopt);
}

TEST(AssetCodes, DigestAndCode) {
  EXPECT_EQ(tessoru_base::digest_hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(tessoru_base::digest_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  for (const char* name : {"jp-speech", "asr-jp", "kokoro", "dict", "dict-zh", "unidic"}) {
    const std::string c = tessoru_assets::code(name);
    EXPECT_EQ(c.size(), 16u);
    // A code is the first 16 hex digits, or 8 bytes, of the SHA-256 of the name.
    EXPECT_EQ(c, tessoru_base::digest_hex(name).substr(0, 16));
  }
}

TEST_F(AssetPaths, EnsureWithUnreachableServerReportsTheManifestOnce) {
  ::setenv("TESSORU_ASSETS_BASE", "http://127.0.0.1:9", 1);
  std::vector<tessoru_assets::Progress> reports;
  const auto paths = tessoru_assets::ensure_and_resolve(
      data_root_, [&](tessoru_assets::Progress p) { reports.push_back(p); });
  // Several assets are missing, but the failed manifest is reported once in place of an error for
  // each.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].id, "manifest");
  EXPECT_EQ(reports[0].phase, tessoru_assets::kError);
  EXPECT_EQ(reports[0].received, 0u);
  EXPECT_EQ(reports[0].total, 0u);
  // The failure does not stop resolution: the caller still gets paths, and the root folder has
  // been created.
  EXPECT_EQ(paths.jmdict, root_ / "dict" / "jmdict.db");
  EXPECT_TRUE(fs::is_directory(root_));
}

}  // namespace
