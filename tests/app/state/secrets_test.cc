/*
 * Checks the private credentials file and the cloud key that is built on it. Keys can come from
 * memory, the file, an old preference in the store or the environment, and the tests pin which
 * source wins and what is cleaned up after a move. The root of the file is process-wide: the
 * fixture resets it and points it at the test's folder, and tests that need a broken root do the
 * same again. Failure cases use missing folders, removed permissions and a full disk.
 */
#include "app/state/secrets.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/state/app_state.h"
#include "app/state/log.h"
#include "store/sqlite_store.h"

namespace fs = std::filesystem;

namespace tessoru {
namespace {

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}
// The mask drops the file type bits of st_mode and keeps the permissions, so the result compares
// directly with 0600.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

class Secrets : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("tessoru-secrets-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    secrets_testing::reset();
    secrets::set_root(dir_);
    file_ = dir_ / "secrets.json";
    auto store = tessoru_store::SqliteStore::open(dir_ / "t.db");
    ASSERT_TRUE(store);
    state_.store = std::shared_ptr<tessoru_store::SqliteStore>(std::move(*store));
    state_.data_root = dir_;
    // A key set in the environment of whoever runs the tests would otherwise make the status
    // checks come out true.
    unsetenv("DEEPSEEK_API_KEY");
  }
  void TearDown() override {
    secrets_testing::reset();
    ::chmod(dir_.c_str(), 0700);
    // A test may have taken the write permission from the folder; the chmod above gives it back,
    // as the files inside could not be deleted without it.
    fs::remove_all(dir_);
    unsetenv("DEEPSEEK_API_KEY");
  }
  // Reads the key held in memory, where secrets::get reads the one in the file. Tests compare both
  // to see that they change together.
  std::optional<std::string> held() {
    return state_.cloud_key.with_or(std::optional<std::string>(),
                                    [](const std::optional<std::string>& k) { return k; });
  }

  fs::path dir_;
  fs::path file_;
  AppState state_;
};

TEST_F(Secrets, ChangesKeepOtherMembersSortedAndPrettyWithOwnerOnlyMode) {
  write(file_, R"({"sync_refresh_token":"rt-1","a":"x"})");
  ASSERT_TRUE(secrets::set("deepseek_api_key", "sk-1"));
  // The input was compact and had the refresh token first. The rewritten file is sorted by name,
  // indented by two spaces and has no line end at the close.
  EXPECT_EQ(read(file_),
            "{\n  \"a\": \"x\",\n  \"deepseek_api_key\": \"sk-1\",\n  \"sync_refresh_token\": "
            "\"rt-1\"\n}");
  EXPECT_EQ(mode_of(file_), 0600u);
  EXPECT_FALSE(fs::exists(dir_ / "secrets.json.tmp"));
  EXPECT_EQ(secrets::get("sync_refresh_token"), "rt-1");
}

TEST_F(Secrets, UnreadableFilesReadAsEmptyAndTheNextSetReplacesThem) {
  // The third text is valid JSON, but its number member makes the whole file count as empty, even
  // though the key beside it is a proper string.
  for (const char* bad : {"{not json", "[\"a\"]", R"({"a":1,"deepseek_api_key":"k"})", ""}) {
    write(file_, bad);
    EXPECT_EQ(secrets::get("deepseek_api_key"), std::nullopt) << bad;
  }
  ASSERT_TRUE(secrets::set("b", "2"));
  EXPECT_EQ(read(file_), "{\n  \"b\": \"2\"\n}");
}

// Blanks matter only in deciding whether there is a value at all: " \t" counts as none, while " v
// " keeps its spaces.
TEST_F(Secrets, BlankValuesReadAsNothingAndValuesComeBackUntrimmed) {
  write(file_, R"({"a":" \t","b":" v "})");
  EXPECT_EQ(secrets::get("a"), std::nullopt);
  EXPECT_EQ(secrets::get("b"), " v ");
  EXPECT_EQ(secrets::get("c"), std::nullopt);
}

TEST_F(Secrets, RemovingTheLastMemberRemovesTheFile) {
  ASSERT_TRUE(secrets::set("a", "1"));
  ASSERT_TRUE(secrets::set("b", "2"));
  ASSERT_TRUE(secrets::remove("a"));
  EXPECT_EQ(read(file_), "{\n  \"b\": \"2\"\n}");
  ASSERT_TRUE(secrets::remove("b"));
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_TRUE(secrets::remove("b"));  // already gone
}

TEST_F(Secrets, WithoutARootNothingIsReadOrWritten) {
  secrets_testing::reset();
  EXPECT_EQ(secrets::get("a"), std::nullopt);
  EXPECT_EQ(secrets::set("a", "1"), std::unexpected(std::string("数据目录还没就位")));
  // Removing succeeds without a root, as there is nothing to remove, whereas setting must report
  // that the value was not kept.
  EXPECT_TRUE(secrets::remove("a"));
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(Secrets, AFailedWriteKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  ASSERT_TRUE(secrets::set("a", "1"));
  ::chmod(dir_.c_str(), 0500);
  // Mode 0500 still allows reading but not creating files in the folder. The result is checked
  // only after the permission is back, because a failing ASSERT leaves the test at once.
  const auto failed = secrets::set("a", "2");
  ::chmod(dir_.c_str(), 0700);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("写凭据文件失败:")) << failed.error();
  EXPECT_EQ(secrets::get("a"), "1");
}

TEST_F(Secrets, AFullDiskKeepsTheOldFileAndLeavesNoTemporaryOne) {
  const fs::path full = dir_ / "full";
  fs::create_directories(full);
  // Mounting needs privileges that an ordinary test run lacks, so the test is skipped where it is
  // refused.
  if (::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  secrets_testing::reset();
  secrets::set_root(full);
  ASSERT_TRUE(secrets::set("a", "1"));
  const std::string before = read(full / "secrets.json");
  {
    std::ofstream filler(full / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    // The flush after each block brings the full disk to light inside the condition, which ends
    // the loop.
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  // The filler stops when another 4 KiB block no longer fits, so a value of 16 KiB cannot fit
  // either.
  const auto failed = secrets::set("b", std::string(16 * 1024, 'k'));
  // Names and contents are collected before the unmount, since the folder's files are out of reach
  // afterwards. The assertions wait until then, so that a failing one does not leave the mount
  // behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(full)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  const std::string after = read(full / "secrets.json");
  ::umount2(full.c_str(), MNT_DETACH);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "写凭据文件失败:No space left on device");
  EXPECT_EQ(names, (std::vector<std::string>{"filler", "secrets.json"}));
  EXPECT_EQ(after, before);
  EXPECT_EQ(before, "{\n  \"a\": \"1\"\n}");
}

TEST_F(Secrets, SetCloudKeyTrimsStoresAndClears) {
  write(file_, R"({"sync_refresh_token":"rt"})");
  ASSERT_TRUE(state_.store->set_pref("deepseek_key", "old"));
  ASSERT_TRUE(set_cloud_key(state_, "  k  "));
  EXPECT_EQ(held(), "k");
  EXPECT_EQ(secrets::get("deepseek_api_key"), "k");
  EXPECT_EQ(secrets::get("sync_refresh_token"), "rt");
  EXPECT_EQ(mode_of(file_), 0600u);
  // Saving a key also deletes the old preference, so that no second copy stays in the store.
  EXPECT_EQ(state_.store->get_pref("deepseek_key"), std::nullopt);
  EXPECT_TRUE(cloud_key_status(state_));

  // U+3000 is the ideographic space. A key of blanks only, this one included, counts as empty and
  // clears the stored key, while the refresh token stays in the file.
  ASSERT_TRUE(set_cloud_key(state_, " \u3000 "));
  EXPECT_EQ(held(), std::nullopt);
  EXPECT_EQ(read(file_), "{\n  \"sync_refresh_token\": \"rt\"\n}");
  EXPECT_FALSE(cloud_key_status(state_));

  ASSERT_TRUE(set_cloud_key(state_, "k2"));
  secrets::remove("sync_refresh_token");
  ASSERT_TRUE(set_cloud_key(state_, ""));
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(Secrets, AFailedSaveNamesThePrivateFileAndNeverTheKey) {
  const std::string key = "sk-DISTINCTIVE-c0ffee42";
  secrets_testing::reset();
  secrets::set_root(dir_ / "missing" / "folder");
  testing::internal::CaptureStderr();
  const auto failed = set_cloud_key(state_, key);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("无法保存到本地凭据文件: 写凭据文件失败:"))
      << failed.error();
  // The search is for a fragment, so the key would be noticed even if a message quoted only part
  // of it.
  EXPECT_EQ(failed.error().find("DISTINCTIVE"), std::string::npos);
  EXPECT_EQ(err.find("DISTINCTIVE"), std::string::npos);
  // After a failed save the key is not held in memory either; otherwise it would work in this run
  // and be gone in the next.
  EXPECT_EQ(held(), std::nullopt);
}

TEST_F(Secrets, StatusAndLookupFallBackToTheEnvironment) {
  setenv("DEEPSEEK_API_KEY", "  ", 1);
  EXPECT_FALSE(cloud_key_status(state_));
  EXPECT_EQ(language_model_key(state_), std::nullopt);
  setenv("DEEPSEEK_API_KEY", "sk-env", 1);
  EXPECT_TRUE(cloud_key_status(state_));
  EXPECT_EQ(language_model_key(state_), "sk-env");
  // A key held in memory goes before the one from the environment, which is still set at this
  // point.
  state_.cloud_key.with([](auto& k) { k = "sk-held"; });
  EXPECT_EQ(language_model_key(state_), "sk-held");
}

TEST_F(Secrets, LegacyPreferenceMovesIntoTheFile) {
  ASSERT_TRUE(state_.store->set_pref("deepseek_key", "sk-legacy"));
  EXPECT_EQ(load_cloud_key(state_.store.get()), "sk-legacy");
  EXPECT_EQ(secrets::get("deepseek_api_key"), "sk-legacy");
  EXPECT_EQ(state_.store->get_pref("deepseek_key"), std::nullopt);
  // Next start: from the file.
  EXPECT_EQ(load_cloud_key(state_.store.get()), "sk-legacy");
  // Once the key is in the file no store is needed to find it, so null is accepted.
  EXPECT_EQ(load_cloud_key(nullptr), "sk-legacy");
}

TEST_F(Secrets, LegacyPreferenceStaysWhenTheMoveFails) {
  ASSERT_TRUE(state_.store->set_pref("deepseek_key", "sk-legacy"));
  secrets_testing::reset();
  secrets::set_root(dir_ / "missing");
  EXPECT_EQ(load_cloud_key(state_.store.get()), "sk-legacy");
  // The run gets its key although the file could not be written. The preference must stay, as it
  // is the only stored copy until a later move succeeds.
  EXPECT_EQ(state_.store->get_pref("deepseek_key"), "sk-legacy");

  ASSERT_TRUE(state_.store->set_pref("deepseek_key", "  "));
  EXPECT_EQ(load_cloud_key(state_.store.get()), std::nullopt);
}

TEST_F(Secrets, KeychainCheckRunsOnceAndFindsNothingHere) {
  // Here there is no key chain: the check finds nothing and is not made again.
  EXPECT_TRUE(secrets::legacy_keychain_items().empty());
  note_legacy_keychain(state_.store.get());
  EXPECT_EQ(state_.store->get_pref("mac_keychain_checked"), "1");
  EXPECT_EQ(state_.store->get_pref("mac_keychain_notice"), std::nullopt);
  note_legacy_keychain(nullptr);
}

TEST_F(Secrets, KeychainCheckNamesWhatTheFileLacksOnce) {
  const std::vector<std::string> items = {std::string(secrets::kRefreshToken),
                                          std::string(secrets::kCloudKey)};
  ASSERT_TRUE(secrets::set(secrets::kCloudKey, "sk-in-file"));
  note_legacy_keychain(nullptr, items);  // no store: nothing at all
  EXPECT_EQ(state_.store->get_pref("mac_keychain_checked"), std::nullopt);
  note_legacy_keychain(state_.store.get(), items);
  EXPECT_EQ(state_.store->get_pref("mac_keychain_checked"), "1");
  // The cloud key is in the file already, so only the refresh token is named.
  EXPECT_EQ(state_.store->get_pref("mac_keychain_notice"), "sync_refresh_token");
  // Once checked, never again, whatever the key chain holds then.
  ASSERT_TRUE(state_.store->delete_pref("mac_keychain_notice"));
  note_legacy_keychain(state_.store.get(), {"other", "more"});
  EXPECT_EQ(state_.store->get_pref("mac_keychain_notice"), std::nullopt);
  // Both missing from the file: both named, in the key chain's order.
  ASSERT_TRUE(state_.store->delete_pref("mac_keychain_checked"));
  note_legacy_keychain(state_.store.get(), {"b-item", "a-item"});
  // The names keep the order in which they were passed and are not sorted.
  EXPECT_EQ(state_.store->get_pref("mac_keychain_notice"), "b-item,a-item");
}

}  // namespace
}  // namespace tessoru
