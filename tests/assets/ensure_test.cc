// Start-up assets (ensure_and_resolve) and the recogniser on demand (ensure_one) against the
// loopback asset server.

#include "assets/ensure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/asset_env.h"
#include "fixtures/tar_maker.h"

namespace {

namespace fs = std::filesystem;
using tessoru_assets::code;
using tessoru_assets::ModelSource;
using tessoru_fakes::ServedFile;
using tessoru_test::read_file;
using tessoru_test::tar_file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The fake server takes bodies as strings, so the tar bytes are copied into one. The conversion is
// by range, so NUL bytes inside the archive are kept.
std::string tar_of(const std::vector<tessoru_test::TarEntry>& entries) {
  const auto bytes = tessoru_test::tar_bytes(entries);
  return std::string(bytes.begin(), bytes.end());
}

// Holds all four dictionary files. Because zh-ja.db is among them, installing "dict" also
// satisfies "dict-zh".
std::string dict_tar() {
  return tar_of({tessoru_test::tar_dir("dict/"), tar_file("dict/jmdict.db", "jm"),
                 tar_file("dict/accent.db", "ac"), tar_file("dict/grammar.db", "gr"),
                 tar_file("dict/zh-ja.db", "zh")});
}

// The two calls under test differ in how they fail: start-up returns paths and tells of failures
// through reports, while ensure_one returns the error to its caller. Both take data_root_, and the
// archives land in root_ beneath it.
class Ensure : public tessoru_test::AssetEnv {
 protected:
  tessoru_assets::Paths ensure() {
    return tessoru_assets::ensure_and_resolve(data_root_, recorder(), limits_);
  }
  std::expected<ModelSource, std::string> ensure_asr() {
    return tessoru_assets::ensure_one("asr-jp", data_root_, recorder(), limits_);
  }
  // An enciphered archive is looked for under its asset's code plus ".enc", so the entries offered
  // here must carry that name to count as installed.
  std::string enc_name(const char* asset) const { return code(asset) + ".enc"; }
};

// Each asset is found outside the data root: the two models through their variables, the
// dictionaries through the working folder. That is why even the data folder need not be created.
TEST_F(Ensure, AllPresentMakesNoRequestAndCreatesNothing) {
  ::setenv("TESSORU_VOICE_MODEL", (work_ / "voice").c_str(), 1);
  ::setenv("TESSORU_TTS_MODEL", (work_ / "tts").c_str(), 1);
  tessoru_test::write_file(work_ / "voice" / "model.onnx", "m");
  tessoru_test::write_file(work_ / "tts" / "model.onnx", "m");
  for (const char* f : {"jmdict.db", "accent.db", "grammar.db", "zh-ja.db"})
    tessoru_test::write_file(fs::path("dict") / f, "x");  // relative to the working folder
  const auto paths = ensure();
  // With nothing to fetch, the result has to equal a plain resolve.
  EXPECT_EQ(paths, tessoru_assets::resolve(data_root_));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(fs::exists(data_root_));
  EXPECT_TRUE(reports_.empty());
}

TEST_F(Ensure, FetchesWhatIsMissingAndPointsTheDictionariesAtTheRoot) {
  ::setenv("TESSORU_DICT", (work_ / "missing" / "jmdict.db").c_str(), 1);
  // The contents are named crosswise to the asset names: voice is served for "jp-speech" and
  // speech for "kokoro".
  const std::string dict = dict_tar(), speech = "sealed speech model", voice = "sealed voice";
  server_.offer(code("dict"), "dict.tar.gz", dict, false);
  server_.offer(code("jp-speech"), enc_name("jp-speech"), voice, true);
  server_.offer(code("kokoro"), enc_name("kokoro"), speech, true);  // no "dict-zh" entry

  const auto paths = ensure();
  // TESSORU_DICT still points at a missing file, yet the returned paths lead to the root, so they
  // are worked out with the downloaded files taken into account.
  EXPECT_EQ(paths.jmdict, root_ / "dict" / "jmdict.db");
  EXPECT_EQ(paths.accent, root_ / "dict" / "accent.db");
  EXPECT_EQ(paths.grammar, root_ / "dict" / "grammar.db");
  // The path names the model folder, although the archive itself stays enciphered beside it under
  // its code.
  EXPECT_EQ(paths.tts, root_ / "kokoro");
  EXPECT_EQ(read_file(root_ / enc_name("kokoro")), speech);
  EXPECT_EQ(read_file(root_ / enc_name("jp-speech")), voice);
  EXPECT_EQ(read_file(root_ / "dict" / "zh-ja.db"), "zh");
  const auto n = [](const std::string& s) { return std::to_string(s.size()); };
  // Bodies this small give a single download report, already at the full size. Only the tar has an
  // extract line. The order differs from the order of the offers above, so it is that of the
  // start-up code.
  EXPECT_THAT(report_lines(), ElementsAre("jp-speech download " + n(voice) + "/" + n(voice),
                                          "jp-speech done " + n(voice) + "/" + n(voice),
                                          "kokoro download " + n(speech) + "/" + n(speech),
                                          "kokoro done " + n(speech) + "/" + n(speech),
                                          "dict download " + n(dict) + "/" + n(dict),
                                          "dict extract " + n(dict) + "/" + n(dict),
                                          "dict done " + n(dict) + "/" + n(dict)));
  // The manifest is fetched once for all assets. Nothing is requested for "dict-zh", whose file
  // came with the dictionary tar.
  EXPECT_THAT(server_.paths(), ElementsAre("/v1/manifest.json", "/v1/" + enc_name("jp-speech"),
                                           "/v1/" + enc_name("kokoro"), "/v1/dict.tar.gz"));
  for (const auto& f : tessoru_test::tree(root_)) EXPECT_FALSE(f.ends_with(".part")) << f;
}

TEST_F(Ensure, AFailedAssetIsReportedAndTheOthersGoOn) {
  // Each of the first three assets fails in its own way: a wrong digest, a stall in mid-body, and
  // an archive that unpacks well but leaves no model where it is looked for.
  ServedFile bad_dict;
  bad_dict.body = dict_tar();
  bad_dict.corrupt = true;
  server_.offer(code("dict"), "dict.tar.gz", bad_dict, false);
  ServedFile stalled;  // the speech model stalls after its headers and a few bytes
  stalled.body = std::string(1 << 20, 's');
  stalled.stall = ServedFile::Stall::after_bytes;
  stalled.stall_after = 1024;
  server_.offer(code("kokoro"), enc_name("kokoro"), stalled, true);
  // An archive that lands where the scorer is never looked for.
  server_.offer(code("jp-speech"), "voice.tar.gz", tar_of({tar_file("elsewhere/model.onnx", "m")}),
                false);
  const std::string zh = tar_of({tar_file("dict/zh-ja.db", "zh")});
  server_.offer(code("dict-zh"), "zh.tar.gz", zh, false);

  ensure();
  std::vector<std::string> ends;
  // Progress lines are dropped because their number depends on how far each transfer got; what
  // remains is the one closing line of each asset.
  for (const auto& line : report_lines()) {
    if (line.find(" download ") == std::string::npos && line.find(" extract ") == std::string::npos)
      ends.push_back(line);
  }
  const std::string z = std::to_string(zh.size());
  // Errors carry 0/0 whatever had been received. "dict-zh" is still fetched after "dict" failed,
  // since assets are handled independently.
  EXPECT_THAT(ends, ElementsAre("jp-speech error 0/0", "kokoro error 0/0", "dict error 0/0",
                                "dict-zh done " + z + "/" + z));
  EXPECT_EQ(read_file(root_ / "dict" / "zh-ja.db"), "zh");
  EXPECT_FALSE(fs::exists(root_ / "dict.tar.gz.part"));
  EXPECT_FALSE(fs::exists(root_ / "dict" / "jmdict.db"));
  EXPECT_FALSE(fs::exists(root_ / enc_name("kokoro")));
}

TEST_F(Ensure, UnreachableManifestIsOneReport) {
  server_.set_manifest("down", 503);
  const auto paths = ensure();
  // The failure is reported once under the id "manifest" and not once for each missing asset.
  EXPECT_THAT(report_lines(), ElementsAre("manifest error 0/0"));
  // The paths as resolved: nothing was downloaded, so nothing moved to the root.
  EXPECT_EQ(paths.jmdict, root_ / "dict" / "jmdict.db");
  EXPECT_THAT(server_.paths(), ElementsAre("/v1/manifest.json"));
}

TEST_F(Ensure, EnsureOne) {
  // Any other name: refused without a request.
  EXPECT_EQ(tessoru_assets::ensure_one("kokoro", data_root_, recorder(), limits_).error(),
            "不认识的资产 kokoro");
  EXPECT_TRUE(server_.requests().empty());

  // A valid manifest without the entry gets its own message, distinct from the one for a manifest
  // that could not be fetched.
  server_.set_manifest(R"({"version":"1","assets":[]})");
  EXPECT_EQ(ensure_asr().error(), "服务器上还没有这份资产");

  server_.set_manifest("broken", 500);
  EXPECT_THAT(ensure_asr().error(), ::testing::StartsWith("拉 manifest("));
  // Failures before a download starts travel in the returned error alone and leave no report.
  EXPECT_TRUE(reports_.empty());

  // A tar that puts the model somewhere else: no "done".
  server_.set_manifest(server_.generated_manifest());
  server_.offer(code("asr-jp"), "asr.tar.gz", tar_of({tar_file("asr/tokens.txt", "t")}), false);
  // Set again after the offer, so that the served text includes the entry just added.
  server_.set_manifest(server_.generated_manifest());
  // The tar holds "asr/", but the recogniser is looked for in "asr-jp/". The download succeeds,
  // and the check afterwards is what turns it into an error.
  EXPECT_EQ(ensure_asr().error(), "下载完成但资产没就位");
  for (const auto& p : reports_) EXPECT_NE(p.phase, tessoru_assets::kDone);
}

TEST_F(Ensure, EnsureOneInstallsTheRecogniserOnceAndThenAnswersWithoutARequest) {
  const std::string tar =
      tar_of({tar_file("asr-jp/tokens.txt", "t"), tar_file("asr-jp/x.onnx", "x")});
  server_.offer(code("asr-jp"), "asr.tar.gz", tar, false);
  const auto source = ensure_asr();
  ASSERT_TRUE(source.has_value()) << source.error();
  // An unpacked recogniser is given as a folder source, not as an enciphered file.
  EXPECT_EQ(*source, (ModelSource{ModelSource::Dir{root_ / "asr-jp"}}));
  const std::string t = std::to_string(tar.size());
  EXPECT_EQ(report_lines().back(), "asr-jp done " + t + "/" + t);
  const auto requests = server_.requests().size();
  EXPECT_EQ(ensure_asr().value(), *source);
  // An unchanged count shows that the second call did not even fetch the manifest: presence is
  // checked on disk first.
  EXPECT_EQ(server_.requests().size(), requests);
}

TEST_F(Ensure, EncipheredEntryNotNamedByItsCodeIsNotInPlace) {
  server_.offer(code("asr-jp"), "asr.enc", "sealed", true);
  EXPECT_EQ(ensure_asr().error(), "下载完成但资产没就位");
  // The archive is stored under the name the manifest gave it and is not removed, although the
  // lookup by code does not find it there.
  EXPECT_EQ(read_file(root_ / "asr.enc"), "sealed");
}

}  // namespace
