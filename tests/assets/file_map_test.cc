// Enciphered archives opened into the in-memory file map, with the fixed test key.

#include "assets/file_map.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "assets/crypto.h"
#include "fixtures/archive_test_key.h"
#include "fixtures/tar_maker.h"

namespace {

namespace fs = std::filesystem;
using tessoru_assets::FileMap;
using tessoru_assets::crypto::Bytes;
using tessoru_test::tar_dir;
using tessoru_test::tar_file;

// Scratch folder owned by one test and removed with its contents at the end of the scope. Process
// id and test name in the path keep parallel runs apart.
class TempFolder {
 public:
  // Must be created inside a running test, because current_test_info() is null elsewhere.
  TempFolder() {
    path_ = fs::temp_directory_path() /
            ("tessoru-filemap-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left, so each test starts from an
    // empty folder.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read back at once. An existing file is truncated, which lets a test reuse one name.
void write_bytes(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Seals with the fixed test key, so readers must be given that key explicitly; a key built into
// the program is not involved.
Bytes seal(const Bytes& plain) {
  return tessoru_assets::crypto::seal(plain, tessoru_test::archive_test_key());
}

// A gzip stream of the text (zlib, gzip wrapper).
Bytes gzip(const std::string& text) {
  z_stream z{};
  // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead of
  // its own.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound plus the spare bytes leaves room for the whole stream, so the single deflate call
  // with Z_FINISH can complete it.
  Bytes out(deflateBound(&z, text.size()) + 32);
  // next_in may be declared without const, but deflate does not write to its input.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // The length is taken from the stream before deflateEnd releases its state.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Copies the map into an ordered one of strings, so the comparison does not depend on iteration
// order and a mismatch prints readably.
std::map<std::string, std::string> sorted(const FileMap& m) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : m) out[k] = std::string(v.begin(), v.end());
  return out;
}

// One row of the table below. An empty error means that the archive must open and yield exactly
// the listed members.
struct Case {
  std::string name;
  std::function<Bytes()> archive;  // the whole file
  std::string error;               // the message, or its start when `prefix`
  bool prefix = false;
  std::map<std::string, std::string> members;  // when no error is expected
};

Case opens(std::string name, std::function<Bytes()> archive,
           std::map<std::string, std::string> members) {
  return {std::move(name), std::move(archive), "", false, std::move(members)};
}
Case fails(std::string name, std::function<Bytes()> archive, std::string error,
           bool prefix = false) {
  return {std::move(name), std::move(archive), std::move(error), prefix, {}};
}

TEST(FileMap, ArchiveEdgeCases) {
  // The returned function keeps its own copy of the entries, and the archive is built when the
  // loop reaches the case.
  const auto gz = [](std::vector<tessoru_test::TarEntry> e) {
    return [e] { return seal(tessoru_test::tar_bytes(e)); };
  };
  // The envelope alone takes 40 bytes, so 39 is refused as too short, while 40 decrypts to an
  // empty plaintext and fails one step later, at the gzip check.
  const std::vector<Case> cases = {
      fails(
          "39 bytes", [] { return Bytes(39, 7); }, "密文过短"),
      fails(
          "40 bytes: empty plaintext is no gzip", [] { return seal({}); }, "读 tar: ", true),
      fails("only directories", gz({tar_dir("kokoro/"), tar_dir("kokoro/voices/")}), "加密档为空"),
      opens("later member of the same name wins",
            gz({tar_file("a/model.onnx", "first"), tar_file("b/model.onnx", "second")}),
            {{"model.onnx", "second"}}),
      opens("backslashes become slashes before the first folder goes",
            gz({tar_file("dir\\sub\\file.bin", "x")}), {{"sub/file.bin", "x"}}),
      opens("folder prefix removed, nested paths kept, top-level name whole",
            gz({tar_dir("kokoro/"), tar_file("kokoro/model.onnx", "m"),
                tar_file("x/voices/a.bin", "v"), tar_file("top.txt", "t")}),
            {{"model.onnx", "m"}, {"voices/a.bin", "v"}, {"top.txt", "t"}}),
      opens("links, FIFOs and devices stay out",
            gz({tar_file("m/real.bin", "r"),
                {"m/sym", "symlink", "", "/etc/passwd", -1},
                {"m/hard", "hardlink", "", "m/real.bin", -1},
                {"m/fifo", "fifo", "", "", -1},
                {"m/dev", "chardev", "", "", -1}}),
            {{"real.bin", "r"}}),
      opens("invalid UTF-8 in a name reads as U+FFFD", gz({tar_file("m/a\xff.bin", "z")}),
            {{"a\xEF\xBF\xBD.bin", "z"}}),
      fails(
          "a plain tar is refused",
          [] { return seal(tessoru_test::tar_bytes({tar_file("m/a", "a")}, true)); },
          "读 tar: 不是 gzip 流"),
      fails(
          "gzip of something that is no tar", [] { return seal(gzip("just some text")); },
          "读 tar: ", true),
      fails(
          "truncated gzip inside a valid envelope",
          [] {
            auto tar = tessoru_test::tar_bytes(
                {tar_file("m/big", std::string(200000, 'q')), tar_file("m/second", "s")});
            // Cut before sealing, so authentication passes and the damage first shows when the
            // members are read.
            tar.resize(tar.size() / 2);
            return seal(tar);
          },
          "读条目: ", true),
  };

  TempFolder tmp;
  const auto key = tessoru_test::archive_test_key();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one file name; each write replaces the archive of the case before.
    const fs::path file = tmp.path() / "a.enc";
    write_bytes(file, c.archive());
    const auto map = tessoru_assets::decrypt_model(file, key);
    if (c.error.empty()) {
      ASSERT_TRUE(map.has_value()) << map.error();
      EXPECT_EQ(sorted(*map), c.members);
    } else {
      ASSERT_FALSE(map.has_value());
      // A prefix is compared where the rest of the message is detail the test does not pin down.
      if (c.prefix)
        EXPECT_TRUE(map.error().starts_with(c.error)) << map.error();
      else
        EXPECT_EQ(map.error(), c.error);
    }
  }
}

TEST(FileMap, AnyChangedByteFailsAuthentication) {
  const auto key = tessoru_test::archive_test_key();
  const Bytes plain = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes sealed = seal(plain);
  // The unchanged envelope must decrypt first, otherwise the failures below would prove nothing.
  ASSERT_EQ(tessoru_assets::crypto::decrypt(sealed, key).value(), plain);
  // Walks the whole envelope, not just the encrypted part: with 8 plaintext bytes and 40 of
  // overhead, that is 48 positions.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    Bytes changed = sealed;
    // Flipping one bit guarantees a different value at that position, whatever the byte was.
    changed[i] ^= 0x01;
    const auto out = tessoru_assets::crypto::decrypt(changed, key);
    ASSERT_FALSE(out.has_value()) << "byte " << i;
    EXPECT_EQ(out.error(), "解密失败(密钥不符或已被篡改)");
  }
  // A well-formed key of 64 hex digits that is not the right one. It gives the same message as a
  // changed byte, so callers cannot tell the two apart.
  const auto other = tessoru_assets::crypto::key_from_hex(std::string(64, 'a')).value();
  EXPECT_EQ(tessoru_assets::crypto::decrypt(sealed, other).error(), "解密失败(密钥不符或已被篡改)");
  // Empty plaintext is a valid result at this level; it is decrypt_model that then rejects it as
  // no gzip stream.
  EXPECT_TRUE(tessoru_assets::crypto::decrypt(seal({}), key).value().empty());
}

TEST(FileMap, BuildKeyForm) {
  TempFolder tmp;
  const Bytes sealed = seal(tessoru_test::tar_bytes({tar_file("m/a", "a")}));
  write_bytes(tmp.path() / "a.enc", sealed);
  // Comes before the skip because the length is checked ahead of the key, so the message is the
  // same with or without a built-in key.
  EXPECT_EQ(tessoru_assets::crypto::decrypt(Bytes(39, 0)).error(), "密文过短");
  if (tessoru_assets::crypto::has_builtin_key()) GTEST_SKIP() << "this build carries a key";
  // Without a built-in key the message says so, instead of blaming the key or the data, and
  // decrypt_model passes it on unchanged.
  EXPECT_EQ(tessoru_assets::crypto::decrypt(sealed).error(), "解密失败(此版本没有模型档密钥)");
  EXPECT_EQ(tessoru_assets::decrypt_model(tmp.path() / "a.enc").error(),
            "解密失败(此版本没有模型档密钥)");
}

TEST(FileMap, FileErrorsAndCaps) {
  TempFolder tmp;
  const auto key = tessoru_test::archive_test_key();
  const fs::path missing = tmp.path() / "missing.enc";
  EXPECT_EQ(tessoru_assets::decrypt_model(missing, key).error(),
            "读 " + missing.string() + ": No such file or directory");

  const fs::path file = tmp.path() / "a.enc";
  write_bytes(file, seal(tessoru_test::tar_bytes(
                        {tar_file("m/a", std::string(3000, 'a')), tar_file("m/b", "bb")})));
  tessoru_assets::FileMapLimits small_file;
  // This cap applies to the enciphered file on disk, and its error names the path, unlike the
  // member cap below.
  small_file.file_bytes = 64;
  EXPECT_EQ(tessoru_assets::decrypt_model(file, key, small_file).error(),
            "读 " + file.string() + ": 文件超过 64 B");

  tessoru_assets::FileMapLimits few_members;
  // The members hold 3000 and 2 bytes, 3002 together. At 3001 the second one crosses the cap, and
  // the whole call fails instead of returning the first member alone.
  few_members.member_bytes = 3001;  // the first member fits, the second does not
  EXPECT_EQ(tessoru_assets::decrypt_model(file, key, few_members).error(),
            "读条目: 解包总量超过 3001 B");
  // Exactly the total: the cap is inclusive.
  few_members.member_bytes = 3002;
  EXPECT_EQ(tessoru_assets::decrypt_model(file, key, few_members).value().size(), 2u);
}

// Backslashes are turned into slashes first, then everything up to and including the first slash
// goes. "/abs/file" therefore loses just its leading slash, since the first part is empty, and
// "a/" leaves an empty name.
TEST(FileMap, MemberNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"kokoro/model.onnx", "model.onnx"}, {"x/voices/a.bin", "voices/a.bin"},
      {"model.onnx", "model.onnx"},        {"dir\\sub\\file.bin", "sub/file.bin"},
      {"/abs/file", "abs/file"},           {"a/", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(tessoru_assets::member_name(path), name) << path;
}

}  // namespace
