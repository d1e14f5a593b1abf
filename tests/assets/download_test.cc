// One archive from the loopback asset server to the assets root: streaming, progress, digest,
// storing, unpacking, time-outs and caps.

#include "assets/download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "assets/asset_env.h"
#include "base/digest.h"
#include "fixtures/tar_maker.h"

namespace {

using tessoru_assets::AssetEntry;
using tessoru_fakes::ServedFile;
using tessoru_test::read_file;
using tessoru_test::tar_file;
using tessoru_test::tree;

// Builds a body from the index alone, so repeated calls give the same bytes. Index 1 gives 7919 >>
// 3 = 989, which the cast cuts to 221. Only bits 3 to 10 of the product survive, so the sequence
// repeats after 2048 bytes.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7919) >> 3);
  return s;
}

// The digest and size are taken from the body passed in, so the entry is truthful until a test
// overwrites a field. The last argument picks the path: true stores the archive as served, false
// unpacks it into the root.
AssetEntry entry_for(const std::string& archive, const std::string& body, bool enc) {
  return AssetEntry{"c0de", archive, tessoru_base::digest_hex(body), body.size(), enc};
}

// Runs download_asset directly against the fixture's loopback server. Tests steer it by changing
// limits_ or TESSORU_ASSETS_BASE before the call, and read the outcome from the returned value,
// reports_ and the tree under root_.
class Download : public tessoru_test::AssetEnv {
 protected:
  // The root is created here because these tests call download_asset without the start-up code
  // around it, and several of them plant files or links in the root first.
  void SetUp() override {
    AssetEnv::SetUp();
    std::filesystem::create_directories(root_);
  }
  // limits_ is handed over at the time of the call, so a change to it affects later downloads
  // only. The recorder appends to reports_, which keeps growing if a test downloads more than
  // once.
  std::expected<void, std::string> download(const AssetEntry& e) {
    return tessoru_assets::download_asset("kokoro", e, root_, recorder(), limits_);
  }
  std::string url(const std::string& archive) const { return server_.base_url() + "/" + archive; }
};

TEST_F(Download, EncipheredArchiveIsStoredAsServedWithThrottledReports) {
  // 5 MiB + 123 bytes is 5243003, long enough for two throttled steps of 2 MiB plus a shorter
  // remainder.
  const std::string body = pattern(5 * 1024 * 1024 + 123);
  ServedFile file;
  file.body = body;
  server_.serve("k.enc", file);
  ASSERT_TRUE(download(entry_for("k.enc", body, true)).has_value());

  EXPECT_EQ(read_file(root_ / "k.enc"), body);
  EXPECT_EQ(tree(root_), std::vector<std::string>{"k.enc"});  // no ".part", nothing unpacked
  ASSERT_GE(reports_.size(), 3u);
  std::uint64_t last = 0;
  for (std::size_t i = 0; i < reports_.size(); ++i) {
    const auto& p = reports_[i];
    EXPECT_EQ(p.phase, tessoru_assets::kDownload);
    EXPECT_EQ(p.total, body.size());
    // The final report is exempt from the 2 MiB spacing because it carries the remainder. With
    // reports at 2 and 4 MiB, the last step would be 5243003 - 4194304 = 1048699 bytes.
    if (i + 1 < reports_.size()) {
      EXPECT_GE(p.received - last, 2u * 1024 * 1024) << i;
    }
    last = p.received;
  }
  EXPECT_EQ(reports_.back().received, body.size());
  const auto requests = server_.requests();
  // A single request means that neither a probe for the length nor a retry went out.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/k.enc");
  EXPECT_EQ(requests[0].user_agent, "tessoru/0.0.0");
}

TEST_F(Download, WithoutLengthAndWithSizeZeroEveryChunkIsReportedAboveTotal) {
  ServedFile file;
  file.body = pattern(3 * 256 * 1024);
  // With no Content-Length from the server and size 0 in the entry, neither source can supply a
  // total. The reports then carry 1 instead of 0, which keeps received / total defined.
  file.content_length = false;
  server_.serve("k.enc", file);
  AssetEntry e = entry_for("k.enc", file.body, true);
  e.size = 0;
  ASSERT_TRUE(download(e).has_value());
  // 768 KiB is far below the 2 MiB step, yet at least three reports arrive: once received is above
  // total, the throttle no longer holds reports back.
  ASSERT_GE(reports_.size(), 3u);
  for (const auto& p : reports_) {
    EXPECT_EQ(p.total, 1u);
    EXPECT_GT(p.received, p.total);
  }
  EXPECT_EQ(reports_.back().received, file.body.size());
}

TEST_F(Download, DigestRules) {
  const std::string body = "archive bytes";
  server_.serve("k.enc", ServedFile{body});
  const std::string digest = tessoru_base::digest_hex(body);
  std::string upper = digest;
  // toupper is undefined for negative values other than EOF, hence the cast through unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // The digest comparison ignores letter case, and an entry that carries no digest is accepted
  // without one.
  for (const std::string& accepted : {upper, std::string()}) {
    AssetEntry e = entry_for("k.enc", body, true);
    e.sha256 = accepted;
    EXPECT_TRUE(download(e).has_value()) << accepted;
    EXPECT_EQ(read_file(root_ / "k.enc"), body);
    // Removed so that the next round has to install the file itself instead of finding the one
    // from this round.
    std::filesystem::remove(root_ / "k.enc");
  }
  // One digest has the full length but the wrong digits, the other is right except for its missing
  // last digit, so a matching prefix is not enough. The message quotes the expected text as given
  // and the computed digest in full.
  for (const std::string& wrong : {std::string(64, '0'), digest.substr(0, 63)}) {
    AssetEntry e = entry_for("k.enc", body, true);
    e.sha256 = wrong;
    EXPECT_EQ(download(e).error(), "sha256 不符(期望 " + wrong + ", 实得 " + digest + ")");
    EXPECT_TRUE(tree(root_).empty()) << "nothing installed, no .part";
  }
}

TEST_F(Download, CorruptedBodyFailsTheDigestOfATar) {
  const auto tar = tessoru_test::tar_bytes({tar_file("dict/jmdict.db", "db")});
  ServedFile file;
  file.body.assign(tar.begin(), tar.end());
  // The entry below is computed from the intact body, while the server alters what it sends, so
  // the two digests differ.
  file.corrupt = true;
  server_.serve("dict.tar.gz", file);
  const auto result = download(entry_for("dict.tar.gz", file.body, false));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("sha256 不符(期望 ")) << result.error();
  EXPECT_TRUE(tree(root_).empty());
  // No extract report may appear: the digest is checked before unpacking starts, so a damaged
  // archive never reaches the tar reader.
  for (const auto& p : reports_) EXPECT_NE(p.phase, tessoru_assets::kExtract);
}

TEST_F(Download, RefusedBeforeAnyRequest) {
  // The explicit length 3 keeps the NUL inside the name; without it the string would end at "a"
  // and be a valid name. The error message repeats the name unchanged, control characters
  // included.
  const std::vector<std::string> bad = {
      "", ".", "..", "a/b", "a\\b", "x\ny", std::string("a\0b", 3), "tab\t"};
  for (const auto& name : bad) {
    AssetEntry e = entry_for(name, "x", true);
    EXPECT_EQ(download(e).error(), "归档名不合法:" + name);
  }
  ::setenv("TESSORU_ASSETS_BASE", "http://192.0.2.7/v1", 1);
  // The scheme rule is applied before connecting, so this needs no reachable host. The checks
  // after it cover the bad names and this address together.
  EXPECT_EQ(download(entry_for("k.enc", "x", true)).error(),
            "GET http://192.0.2.7/v1/k.enc: 资产地址必须用 https(明文 http 只允许本机回环地址)");
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(tree(root_).empty());
}

TEST_F(Download, ServerAndTransportFailures) {
  ServedFile missing;
  missing.status = 404;
  missing.body = "gone";
  server_.serve("gone.enc", missing);
  // The entry describes an empty body although "gone" is served. The error still names the status,
  // so the status is judged before size or digest.
  EXPECT_EQ(download(entry_for("gone.enc", "", true)).error(),
            "GET " + url("gone.enc") + ": HTTP 404 Not Found");
  EXPECT_FALSE(std::filesystem::exists(root_ / "gone.enc.part"));

  ::setenv("TESSORU_ASSETS_BASE", "", 1);
  // An empty variable is used as it stands and not replaced by a default, which leaves "/k.enc" as
  // the whole address. The text after the prefix comes from the transport, so it is not compared.
  const auto empty_base = download(entry_for("k.enc", "", true));
  EXPECT_TRUE(empty_base.error().starts_with("GET /k.enc: ")) << empty_base.error();
}

TEST_F(Download, StalledServerEndsWithinTheShortenedWindow) {
  ServedFile after;
  after.body = pattern(1 << 20);
  after.stall = ServedFile::Stall::after_bytes;
  after.stall_after = 2048;  // little enough that the speed average drops at once
  server_.serve("after.enc", after);
  // The second kind of stall: no headers arrive at all, so the request itself fails rather than
  // the reading of its body.
  ServedFile before;
  before.body = "x";
  before.stall = ServedFile::Stall::before_headers;
  server_.serve("before.enc", before);

  // Each ends before the application's 30 s window could have passed: the shortened one applied.
  const auto window = std::chrono::seconds(30);
  // steady_clock is monotonic, so a change of the system time during the wait cannot distort the
  // measurement.
  auto start = std::chrono::steady_clock::now();
  const auto mid = download(entry_for("after.enc", after.body, true));
  EXPECT_LT(std::chrono::steady_clock::now() - start, window);
  ASSERT_FALSE(mid.has_value());
  EXPECT_TRUE(mid.error().starts_with("下载读取: ")) << mid.error();
  // A read failure leaves the temporary file for the next attempt to truncate.
  EXPECT_TRUE(std::filesystem::exists(root_ / "after.enc.part"));
  // The final name must not appear until the body is complete; a partial file is visible only
  // under ".part".
  EXPECT_FALSE(std::filesystem::exists(root_ / "after.enc"));

  start = std::chrono::steady_clock::now();
  const auto head = download(entry_for("before.enc", "x", true));
  EXPECT_LT(std::chrono::steady_clock::now() - start, window);
  ASSERT_FALSE(head.has_value());
  // A stall before the headers is reported as a failed GET with its address, unlike the read error
  // used once the body has begun.
  EXPECT_TRUE(head.error().starts_with("GET " + url("before.enc") + ": ")) << head.error();
}

TEST_F(Download, Caps) {
  const std::string body = pattern(600 * 1024);
  server_.serve("big.enc", ServedFile{body});
  // The body is 600 KiB, so the cap is crossed in mid-transfer. As with other read failures, the
  // ".part" file stays, which the tree check at the end of this test relies on.
  limits_.download_bytes = 512 * 1024;
  EXPECT_EQ(download(entry_for("big.enc", body, true)).error(), "下载读取: 超过 512 KiB");
  EXPECT_FALSE(std::filesystem::exists(root_ / "big.enc"));

  // Replaces the whole set, not just the download cap, so that the next failure can come from the
  // unpack cap alone.
  limits_ = tessoru_assets::Limits{};
  limits_.unpack_bytes = 1000;
  // Each member of 600 bytes fits under 1000, but together they make 1200. The cap therefore has
  // to count the running total, and "d/a", though it fits, must not reach the root either.
  const auto tar = tessoru_test::tar_bytes(
      {tar_file("d/a", std::string(600, 'a')), tar_file("d/b", std::string(600, 'b'))});
  const std::string tar_body(tar.begin(), tar.end());
  server_.serve("d.tar.gz", ServedFile{tar_body});
  EXPECT_EQ(download(entry_for("d.tar.gz", tar_body, false)).error(), "解压: 解包总量超过 1000 B");
  // Nothing of the archive reached the root; only the temporary files stay.
  EXPECT_EQ(tree(root_), (std::vector<std::string>{"big.enc.part", "d.tar.gz.part"}));
}

TEST_F(Download, TarIsUnpackedIntoTheRootReplacingFiles) {
  // An older file at the same path, which the unpacked one has to replace.
  tessoru_test::write_file(root_ / "dict" / "jmdict.db", "old");
  const auto tar = tessoru_test::tar_bytes(
      {tessoru_test::tar_dir("dict/"), tar_file("dict/jmdict.db", "new"),
       tessoru_test::TarEntry{"dict/run.sh", "file", "#!/bin/sh", {}, 06755},
       tar_file("dict/sub/deep.db", "deep")});
  const std::string body(tar.begin(), tar.end());
  server_.serve("dict.tar.gz", ServedFile{body});
  ASSERT_TRUE(download(entry_for("dict.tar.gz", body, false)).has_value());
  EXPECT_EQ(read_file(root_ / "dict" / "jmdict.db"), "new");
  EXPECT_EQ(read_file(root_ / "dict" / "sub" / "deep.db"), "deep");
  EXPECT_FALSE(std::filesystem::exists(root_ / "dict.tar.gz.part"));
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "dict" / "run.sh").c_str(), &st), 0);
  // The archive gives run.sh mode 06755, set-user-id and set-group-id plus 0755. The mask 07000
  // also covers the sticky bit.
  EXPECT_EQ(st.st_mode & 07000, 0u) << "no set-id bits";
  ASSERT_FALSE(reports_.empty());
  // The last phase is extract: download_asset does not report "done" itself. Progress while
  // unpacking is counted in archive bytes, so it ends at body.size() and not at the unpacked size.
  EXPECT_EQ(reports_.back().phase, tessoru_assets::kExtract);
  EXPECT_EQ(reports_.back().received, body.size());
  EXPECT_EQ(reports_.back().total, body.size());

  // A plain tar is no gzip tar: the temporary file stays for the next attempt.
  const auto plain = tessoru_test::tar_bytes({tar_file("dict/x", "x")}, true);
  const std::string plain_body(plain.begin(), plain.end());
  server_.serve("plain.tar.gz", ServedFile{plain_body});
  // The entry matches these bytes, so the digest passes and the refusal comes from the unpacking
  // step.
  EXPECT_EQ(download(entry_for("plain.tar.gz", plain_body, false)).error(), "解压: 不是 gzip 流");
  EXPECT_TRUE(std::filesystem::exists(root_ / "plain.tar.gz.part"));
}

TEST_F(Download, HostileTarWritesNothingOutsideTheRootAndNoLinks) {
  // The folder exists beforehand, so a write through the absolute path or the link would succeed
  // and show up in its tree.
  const auto outside = work_ / "outside";
  std::filesystem::create_directories(outside);
  // The names try to leave the root by "..", by an absolute path and through a link unpacked
  // earlier in the same archive. The order matters: "dir-link" has to come before the file placed
  // under it.
  const auto tar = tessoru_test::tar_bytes({
      tar_file("../x", "climb"),
      tar_file("dict/../../y", "climb"),
      tar_file((outside / "abs.txt").string(), "absolute"),
      {"dict/passwd-sym", "symlink", "", "/etc/passwd", -1},
      {"dict/passwd-hard", "hardlink", "", "/etc/passwd", -1},
      {"dir-link", "symlink", "", outside.string(), -1},
      tar_file("dir-link/under.txt", "under"),
      {"dict/fifo", "fifo", "", "", -1},
      {"dict/dev", "chardev", "", "", -1},
      tar_file("dict/ok.db", "ok"),
  });
  const std::string body(tar.begin(), tar.end());
  server_.serve("evil.tar.gz", ServedFile{body});
  // Unwanted members are skipped and do not fail the download, so "dict/ok.db" at the very end is
  // still installed.
  ASSERT_TRUE(download(entry_for("evil.tar.gz", body, false)).has_value());

  EXPECT_TRUE(tree(outside).empty());
  EXPECT_FALSE(std::filesystem::exists(root_.parent_path() / "x"));
  // "dict/../../y" goes down one folder and up two, which would land beside the root in
  // data_root_.
  EXPECT_FALSE(std::filesystem::exists(data_root_ / "y"));
  // The regular files are there; the skipped link left a plain folder for the file under it.
  EXPECT_EQ(tree(root_),
            (std::vector<std::string>{"dict/", "dict/ok.db", "dir-link/", "dir-link/under.txt"}));
  EXPECT_EQ(read_file(root_ / "dict" / "ok.db"), "ok");
}

TEST_F(Download, PlantedSymbolicLinkInTheRootIsNotFollowed) {
  const auto outside = work_ / "outside";
  std::filesystem::create_directories(outside);
  // Here the link is already in the root before the download, unlike the one that arrives inside
  // an archive.
  std::filesystem::create_directory_symlink(outside, root_ / "dict");
  const auto tar = tessoru_test::tar_bytes({tar_file("dict/jmdict.db", "db")});
  const std::string body(tar.begin(), tar.end());
  server_.serve("dict.tar.gz", ServedFile{body});
  (void)download(entry_for("dict.tar.gz", body, false));
  // The result is discarded on purpose: whether the download succeeds is left open, and the
  // requirement is just that nothing is written through the link.
  EXPECT_TRUE(tree(outside).empty());
}

}  // namespace
