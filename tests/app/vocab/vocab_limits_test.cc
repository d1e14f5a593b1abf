// Saved words and their files at the edges: a word far longer than any real one, a due day at the
// end of the integer range, an export onto a full disk or into a FIFO. All through the router.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/call_capture.h"
#include "app/router/command_context.h"
#include "app/router/router.h"
#include "app/state/app_state.h"
#include "app/state/state_registry.h"
#include "base/task_runtime.h"
#include "fixtures/mini_unidic.h"
#include "lang-ja/shared.h"
#include "store/sqlite_store.h"

namespace fs = std::filesystem;

namespace tessoru {
namespace {

using tessoru_test::describe;
using tessoru_test::make_call;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class VocabLimits : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("tessoru-vocab-limits-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto store = tessoru_store::SqliteStore::open(dir_ / "tessoru.db");
    ASSERT_TRUE(store);
    state_->store = std::shared_ptr<tessoru_store::SqliteStore>(std::move(*store));
    state_->data_root = dir_;
    states_.publish(state_);
  }
  void TearDown() override {
    ::unsetenv("TESSORU_TEST_DIALOG");
    fs::remove_all(dir_);
  }
  std::string call(const std::string& name, const nlohmann::json& args) {
    auto c = make_call(name, args.dump());
    if (!router_.route(c.call)) return "NOT ROUTED";
    return describe(c.get());
  }
  // export_to_file of the word list into `target`, as the save dialog would answer.
  std::string export_to(const fs::path& target) {
    ::setenv("TESSORU_TEST_DIALOG", target.c_str(), 1);
    return call("export_to_file", {{"kind", "csv"}, {"lang", "ja"}});
  }

  fs::path dir_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  StateRegistry states_;
  std::shared_ptr<HeadlessApp> app_ = std::make_shared<HeadlessApp>("0.5.6");
  tessoru_base::TaskRuntime runtime_{
      tessoru_base::TaskRuntime::Options{2, 4, std::chrono::milliseconds(500)}};
  Router router_{{&states_, app_, &runtime_, {}}};
};

// CPU time of the whole process (the router's workers included): unlike the wall clock it does
// not grow when the machine is busy, and a cost quadratic in the word's length would still show.
std::chrono::milliseconds process_cpu_time() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(t.tv_sec) +
                                                               std::chrono::nanoseconds(t.tv_nsec));
}

// MeCab's cost grows with the square of an unbroken run; the analyser reads long runs in pieces,
// so a saved word of 120,000 letters lists as fast as a short one.
TEST_F(VocabLimits, AVeryLongSavedWordListsInUnderASecondOfCpu) {
  if (!tessoru_test::have_debian_unidic()) GTEST_SKIP() << "no Debian UniDic";
  ASSERT_NE(tessoru_lang_ja::init_shared(tessoru_test::debian_unidic_dir()), nullptr);
  const std::string lemma(120000, 'x');
  ASSERT_EQ(call("add_vocab", {{"lemma", lemma}, {"reading", ""}, {"lang", "ja"}, {"gloss", ""}}),
            "OK 1");
  const auto cpu_start = process_cpu_time();
  const auto start = std::chrono::steady_clock::now();
  const std::string listed = call("list_vocab", {{"lang", "ja"}});
  const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  const auto cpu = process_cpu_time() - cpu_start;
  ASSERT_TRUE(listed.starts_with("OK ")) << listed.substr(0, 200);
  const auto rows = nlohmann::json::parse(listed.substr(3));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["term"], lemma);
  RecordProperty("list_vocab_cpu_ms", static_cast<int>(cpu.count()));
  RecordProperty("list_vocab_ms", static_cast<int>(wall.count()));
  EXPECT_LT(cpu, std::chrono::seconds(1)) << cpu.count() << " ms of CPU, " << wall.count() << " ms";
}

TEST_F(VocabLimits, DueDaysAtTheEndsOfTheRangeListSaturated) {
  const std::string text = R"([{"lemma":"猫","due_day":-9223372036854775808,"reps":1},)"
                           R"({"lemma":"犬","due_day":9223372036854775807,"reps":1}])";
  ASSERT_EQ(call("import_vocab", {{"text", text}, {"format", "json"}, {"lang", "ja"}}),
            R"(OK {"added":2,"updated":0,"skipped":0})");
  const auto rows = nlohmann::json::parse(call("list_vocab", {{"lang", "ja"}}).substr(3));
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) {
    const auto due_in = row["dueIn"].get<std::int64_t>();
    if (row["term"] == "猫") {
      EXPECT_EQ(due_in, std::numeric_limits<std::int64_t>::min());
    } else {
      EXPECT_GT(due_in, 0);
    }
  }
}

TEST_F(VocabLimits, AnExportOntoAFullDiskKeepsTheGoodFile) {
  ASSERT_EQ(
      call("add_vocab", {{"lemma", "猫"}, {"reading", "ねこ"}, {"lang", "ja"}, {"gloss", ""}}),
      "OK 1");
  const fs::path full = dir_ / "full";
  fs::create_directories(full);
  if (::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  const fs::path target = full / "tessoru-vocab.csv";
  ASSERT_EQ(export_to(target), "OK " + nlohmann::json(target.string()).dump());
  const std::string good = read(target);
  // Fill the disk, then make the next export larger than what is left.
  {
    std::ofstream filler(full / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  const std::string gloss(16 * 1024, 'g');
  ASSERT_EQ(call("edit_vocab", {{"id", 1}, {"lemma", "猫"}, {"reading", "ねこ"}, {"gloss", gloss}}),
            "OK true");
  const std::string failed = export_to(target);
  const std::string after = read(target);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(full)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  ::umount2(full.c_str(), MNT_DETACH);

  EXPECT_EQ(failed, "ERR 写入失败: No space left on device");
  EXPECT_EQ(after, good);
  EXPECT_EQ(good, "lemma,reading,gloss\n猫,ねこ,\n");
  EXPECT_EQ(names, (std::vector<std::string>{"filler", "tessoru-vocab.csv"}));
}

TEST_F(VocabLimits, AnExportIntoAFifoOrAFolderIsRefusedAtOnce) {
  ASSERT_EQ(call("add_vocab", {{"lemma", "猫"}, {"reading", ""}, {"lang", "ja"}, {"gloss", ""}}),
            "OK 1");
  const fs::path fifo = dir_ / "words.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Opening the FIFO to write would wait for a reader that never comes.
  EXPECT_EQ(export_to(fifo), "ERR 写入失败: not a regular file");
  EXPECT_EQ(export_to(dir_), "ERR 写入失败: not a regular file");
  EXPECT_EQ(export_to(dir_ / "new.csv"),
            "OK " + nlohmann::json((dir_ / "new.csv").string()).dump());
}

}  // namespace
}  // namespace tessoru
