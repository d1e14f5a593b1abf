// Start-up asset downloads through the command driver against the loopback asset server: the
// dictionaries unpacked and loaded, the models stored as served, failures reported per asset.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "accent/accent_db.h"
#include "assets/crypto.h"
#include "assets/paths.h"
#include "fakes/asset_server_fake.h"
#include "fixtures/archive_test_key.h"
#include "fixtures/mini_unidic.h"
#include "fixtures/tar_maker.h"
#include "integration/driver.h"
#include "jmdict/dict_fixtures.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tessoru_assets::code;
using tessoru_test::shell_quote;
using ::testing::HasSubstr;

// A file that cannot be opened reads as an empty string, so a comparison with a non-empty body
// fails instead of throwing.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What one driver run leaves behind: its answers on stdout split into lines, its stderr as one
// text, and the events file parsed line by line.
struct AssetRun {
  std::vector<std::string> lines;
  std::string err;
  std::vector<json> events;
};

// Gives each test a home folder, three asset bodies and a fake server. A test calls offer_all or
// set_manifest first, then invoke, and compares the events, stderr and files under root_. The
// bodies stay in members because the expected sizes, digests and stored bytes are computed from
// them.
class AssetDownloads : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once and leaves home_ empty, which is why TearDown checks it
    // before removing anything.
    if (!tessoru_test::have_debian_unidic()) GTEST_SKIP() << "Debian's UniDic is not installed";
    home_ = tessoru_test::fresh_home(
        std::string("assets-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Has to match the place where the driver keeps downloaded assets under HOME, since the tests
    // look there for stored files and leftovers.
    root_ = home_ / ".tessoru" / "assets" / "v1";
    dict_ = dict_tar();
    kokoro_ = sealed("kokoro", "model.onnx");
    voice_ = sealed("jp-speech", "model.onnx");
  }
  void TearDown() override {
    if (!home_.empty()) fs::remove_all(home_);
  }

  // A gzip tar of real dictionary databases under dict/.
  std::string dict_tar() {
    // The databases are real files for a moment, because the writers need paths. They are read
    // into memory and the folder is removed before any driver starts, so the driver can't pick
    // them up from home_.
    const fs::path staging = home_ / "staging";
    fs::create_directories(staging);
    tessoru_test::write_jmdict(staging / "jmdict.db",
                               {{1, "ねこ", true, "名词", "cat", "cat", {"猫", "ねこ"}}});
    tessoru_test::write_zh(staging / "zh-ja.db", {{1, "猫", 2}});
    tessoru_test::write_grammar(staging / "grammar.db", {});
    tessoru_test::make_db(staging / "accent.db", tessoru_test::kAccentSchema);
    std::vector<tessoru_test::TarEntry> entries = {tessoru_test::tar_dir("dict/")};
    for (const char* f : {"jmdict.db", "accent.db", "grammar.db", "zh-ja.db"})
      entries.push_back(tessoru_test::tar_file(std::string("dict/") + f, read_file(staging / f)));
    fs::remove_all(staging);
    const auto bytes = tessoru_test::tar_bytes(entries);
    return std::string(bytes.begin(), bytes.end());
  }
  // An enciphered archive of one small member.
  static std::string sealed(const std::string& folder, const std::string& member) {
    // The member is the single byte "m" under the folder name: these tests check that the sealed
    // bytes arrive and are stored, not that a model loads.
    const auto tar = tessoru_test::tar_bytes({tessoru_test::tar_file(folder + "/" + member, "m")});
    const auto enc = tessoru_assets::crypto::seal(tar, tessoru_test::archive_test_key());
    return std::string(enc.begin(), enc.end());
  }
  // Registers all three assets under the names that code() gives for their ids. The dictionary is
  // offered as a plain tar.gz and the two models as sealed .enc files, which is also the name they
  // are stored under. With corrupt_dict the announced digest still belongs to dict_, so what
  // arrives cannot match it.
  void offer_all(bool corrupt_dict = false) {
    tessoru_fakes::ServedFile dict;
    dict.body = dict_;
    dict.corrupt = corrupt_dict;
    server_.offer(code("dict"), "dict.tar.gz", dict, false);
    server_.offer(code("jp-speech"), code("jp-speech") + ".enc", voice_, true);
    server_.offer(code("kokoro"), code("kokoro") + ".enc", kokoro_, true);
  }

  // Runs the driver with its own home, the fake as asset server and the given variables.
  AssetRun invoke(const std::vector<std::string>& args, const std::string& env = "") {
    const fs::path events = home_ / "events.jsonl";
    // A test may call invoke twice on the same home. Without this, the events of the first run
    // could be counted as those of the second.
    fs::remove(events);
    // The -u options drop dictionary and asset variables inherited from the developer's shell,
    // which could otherwise stand in for the downloads. The assignments come after them, so the
    // env parameter can set one of these variables again for a single run.
    std::string cmd =
        "env -u TESSORU_DICT -u TESSORU_DICT_ZH -u TESSORU_UNIDIC -u TESSORU_ACCENT "
        "-u TESSORU_GRAMMAR -u TESSORU_ASSETS_DIR " +
        tessoru_test::loopback_services() +
        "TESSORU_ASSETS_BASE=" + shell_quote(server_.base_url()) +
        " HOME=" + shell_quote(home_.string()) + " " + env + " " +
        shell_quote(tessoru_test::driver_path().string()) + " --wait-ready --events " +
        shell_quote(events.string());
    for (const auto& a : args) cmd += " " + shell_quote(a);
    // Stderr goes to a file instead of the pipe, which keeps the answer lines apart from the log
    // text and lets tests search the log afterwards.
    cmd += " 2>" + shell_quote((home_ / "stderr").string());
    // The driver runs in the home folder, so that no dict/ or models/ folder nearby is found.
    cmd = "cd " + shell_quote(home_.string()) + " && " + cmd;
    AssetRun run;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return run;
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    // Waits for the shell and its driver to end. The stderr and events files are read after this
    // point, when they are complete.
    pclose(pipe);
    for (std::size_t start = 0; start < out.size();) {
      std::size_t end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      run.lines.push_back(out.substr(start, end - start));
      start = end + 1;
    }
    run.err = read_file(home_ / "stderr");
    std::ifstream in(events);
    // No events file means no events; a line that is not valid JSON throws and fails the test.
    for (std::string line; std::getline(in, line);) run.events.push_back(json::parse(line));
    return run;
  }

  // The asset events as "id phase received/total", then "assets-ready".
  static std::vector<std::string> asset_events(const AssetRun& run) {
    // Keeps the order in which the events were written and passes over other event names. A
    // finished 120-byte kokoro download, for example, becomes "kokoro done 120/120".
    std::vector<std::string> out;
    for (const auto& e : run.events) {
      if (e["event"] == "assets-ready") out.push_back("assets-ready");
      if (e["event"] != "assets-progress") continue;
      const auto& p = e["payload"];
      out.push_back(p["id"].get<std::string>() + " " + p["phase"].get<std::string>() + " " +
                    std::to_string(p["received"].get<std::uint64_t>()) + "/" +
                    std::to_string(p["total"].get<std::uint64_t>()));
    }
    return out;
  }
  // The events other than "download".
  static std::vector<std::string> milestones(const AssetRun& run) {
    // Progress reports are dropped so that a test can state the exact sequence of the remaining
    // phases without depending on how many reports a transfer produced.
    std::vector<std::string> out;
    for (auto& e : asset_events(run))
      if (e.find(" download ") == std::string::npos) out.push_back(e);
    return out;
  }
  // The progress text of a finished body, received equal to total: 120 bytes give "120/120".
  static std::string n(const std::string& s) {
    return std::to_string(s.size()) + "/" + std::to_string(s.size());
  }
  // Searches all levels below root_ for an unfinished download. root_ must exist, because the
  // iterator throws on a missing folder.
  bool part_left() const {
    for (const auto& e : fs::recursive_directory_iterator(root_))
      if (e.path().extension() == ".part") return true;
    return false;
  }

  // Lives as long as the test, so its request list spans several driver runs and can show whether
  // a later run asked for anything.
  tessoru_fakes::AssetServerFake server_;
  fs::path home_, root_;
  std::string dict_, kokoro_, voice_;
};

TEST_F(AssetDownloads, FreshHomeDownloadsTheDictionariesAndModelsThenLooksUp) {
  offer_all();
  const std::string lookup = R"({"lemma":"猫","lang":"ja"})";
  // TESSORU_DICT names a file that does not exist. The lookup must still be answered from the
  // downloaded dictionary, so a dangling variable may not block it.
  const AssetRun run =
      invoke({"lookup", lookup},
             "TESSORU_DICT=" + shell_quote((home_ / "nowhere" / "jmdict.db").string()));
  ASSERT_EQ(run.lines.size(), 1u) << run.err;
  const json answer = tessoru_test::ok_json(run.lines[0]);
  EXPECT_EQ(answer["status"], "ready") << run.err;
  ASSERT_FALSE(answer["entries"].empty());
  EXPECT_EQ(answer["entries"][0]["zh"], "猫");

  EXPECT_THAT(
      milestones(run),
      ::testing::ElementsAre("jp-speech done " + n(voice_), "kokoro done " + n(kokoro_),
                             "dict extract " + n(dict_), "dict done " + n(dict_), "assets-ready"));
  const auto all = asset_events(run);
  // At least one report per asset has to reach the full size. The search goes through the
  // unfiltered events, since milestones leaves these out.
  for (const auto& [id, body] :
       {std::pair{"jp-speech", voice_}, {"kokoro", kokoro_}, {"dict", dict_}}) {
    EXPECT_NE(std::find(all.begin(), all.end(), std::string(id) + " download " + n(body)),
              all.end())
        << id;
  }
  EXPECT_EQ(read_file(root_ / (code("kokoro") + ".enc")), kokoro_);
  EXPECT_EQ(read_file(root_ / (code("jp-speech") + ".enc")), voice_);
  EXPECT_FALSE(part_left());

  // Everything is in place now: a second start asks the server nothing.
  const auto before = server_.requests().size();
  const AssetRun again = invoke({"lookup", lookup});
  EXPECT_EQ(tessoru_test::ok_json(again.lines.at(0))["status"], "ready") << again.err;
  EXPECT_EQ(server_.requests().size(), before);
  // With the files already there the run reports no progress at all, just the closing event that
  // listeners wait for.
  EXPECT_THAT(asset_events(again), ::testing::ElementsAre("assets-ready"));
}

// A bad dictionary must neither stop the two models nor leave traces: no .part file, no dict
// folder, and the run still ends with assets-ready.
TEST_F(AssetDownloads, DigestMismatchFailsOnlyThatAsset) {
  offer_all(/*corrupt_dict=*/true);
  const AssetRun run = invoke({"ja_status"});
  // The text is matched up to the start of the received digest, whose value the test does not fix.
  EXPECT_THAT(run.err, HasSubstr("[tessoru-assets] dict 失败:sha256 不符(期望 " +
                                 tessoru_base::digest_hex(dict_) + ", 实得 "));
  // There is no "dict extract" here: the digest is checked before unpacking, and the error carries
  // 0/0 instead of sizes.
  EXPECT_THAT(milestones(run),
              ::testing::ElementsAre("jp-speech done " + n(voice_), "kokoro done " + n(kokoro_),
                                     "dict error 0/0", "assets-ready"));
  EXPECT_FALSE(part_left());
  EXPECT_FALSE(fs::exists(root_ / "dict"));
  EXPECT_EQ(read_file(root_ / (code("kokoro") + ".enc")), kokoro_);
}

TEST_F(AssetDownloads, UnreachableManifestIsOneErrorThenReady) {
  // Without a manifest there is no asset to name, so one error under the id "manifest" replaces
  // the reports per asset.
  server_.set_manifest("unavailable", 503);
  const AssetRun run = invoke({"ja_status"});
  EXPECT_THAT(asset_events(run), ::testing::ElementsAre("manifest error 0/0", "assets-ready"));
  EXPECT_THAT(run.err, HasSubstr("[tessoru-assets] manifest 失败:拉 manifest(" +
                                 server_.base_url() + "/manifest.json): HTTP 503"));
}

}  // namespace
