/*
 * Pins the JSON text of the recognition cache document and the key under which a media file's
 * result is cached. The document tests use the writer and the reader as a pair: one compares exact
 * text and reads it back, the other feeds the reader sparse and malformed input. The key test
 * needs a real file, because the key follows the canonical path, the size and the modification
 * time, so it works in a temporary directory named after the process id.
 */
#include "app/transcribe/asr_cache_doc.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "app/transcribe/media_key.h"
#include "base/digest.h"

namespace fs = std::filesystem;
using tessoru::AsrCacheCue;
using tessoru::AsrCacheDoc;

TEST(AsrCacheDoc, WritesEveryKey) {
  AsrCacheDoc doc;
  // The three cues cover the three states of char_ms: filled, empty and absent. The writer must
  // keep [] apart from null.
  doc.cues.push_back(AsrCacheCue{100, 900, "はい", std::vector<std::uint32_t>{100, 500}, true});
  doc.cues.push_back(AsrCacheCue{1000, 1200, "え", std::vector<std::uint32_t>{}, false});
  doc.cues.push_back(AsrCacheCue{1300, 1400, "ん", std::nullopt, false});
  doc.quick = true;
  const std::string text = tessoru::write_asr_cache_doc(doc);
  EXPECT_EQ(
      text,
      R"({"cues":[{"start_ms":100,"end_ms":900,"text":"はい","char_ms":[100,500],"confirmed":true},)"
      R"({"start_ms":1000,"end_ms":1200,"text":"え","char_ms":[],"confirmed":false},)"
      R"({"start_ms":1300,"end_ms":1400,"text":"ん","char_ms":null,"confirmed":false}],)"
      R"("quick":true,"refined":false})");
  // Writing the parsed document again must give the same bytes, so the reader also keeps [] and
  // null apart.
  const auto back = tessoru::read_asr_cache_doc(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(tessoru::write_asr_cache_doc(*back), text);
}

TEST(AsrCacheDoc, ReadsOptionalKeysAndRefusesBrokenDocuments) {
  // A missing char_ms and a null one both read as absent, and the unknown keys "extra" and "later"
  // are skipped.
  const auto bare = tessoru::read_asr_cache_doc(
      R"({"cues":[{"start_ms":1,"end_ms":2,"text":"a"},{"start_ms":3,"end_ms":4,"text":"b",)"
      R"("char_ms":null,"extra":[1]}],"later":{}})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_FALSE(bare->quick);
  EXPECT_FALSE(bare->refined);
  ASSERT_EQ(bare->cues.size(), 2u);
  EXPECT_FALSE(bare->cues[0].char_ms);
  EXPECT_FALSE(bare->cues[1].char_ms);
  EXPECT_FALSE(bare->cues[0].confirmed);

  for (const char* broken : {
           R"({"cues":[{"start_ms":1,"end_ms":2}]})",  // no text
           R"({"quick":true})",                        // no cues
           R"({"cues":[],"cues":[]})",                 // a key twice
           R"({"cues":[{"start_ms":1,"start_ms":1,"end_ms":2,"text":"a"}]})",
           R"({"cues":[{"start_ms":-1,"end_ms":2,"text":"a"}]})",
           R"({"cues":[{"start_ms":1,"end_ms":2,"text":"a","char_ms":[1.5]}]})",
           R"({"cues":[],"quick":"yes"})",
           R"({"cues":{}})",
           R"([])",
           R"({"cues":[]} x)",
       }) {
    EXPECT_FALSE(tessoru::read_asr_cache_doc(broken)) << broken;
  }
}

TEST(AsrMediaKey, FollowsTheFilesIdentity) {
  const fs::path dir =
      fs::temp_directory_path() / ("tessoru-media-key-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "Ep01.mp4";
  std::ofstream(file) << "0123456789";
  utimbuf times{1'700'000'000, 1'700'000'000};
  ASSERT_EQ(::utime(file.c_str(), &times), 0);
  fs::create_symlink(file, dir / "link.mp4");

  const auto key = tessoru::asr_media_key(file);
  ASSERT_TRUE(key);
  // The 10 is the file's size in bytes, the last number its modification time in whole seconds.
  EXPECT_EQ(*key,
            tessoru_base::digest_hex("asr|" + fs::canonical(file).string() + "|10|1700000000"));
  // The link resolves to the same canonical path, so both names share one cache entry.
  EXPECT_EQ(tessoru::asr_media_key(dir / "link.mp4"), key);
  times.modtime += 1;
  ASSERT_EQ(::utime(file.c_str(), &times), 0);
  EXPECT_NE(tessoru::asr_media_key(file), key);
  times.modtime = -5;  // before 1970
  ASSERT_EQ(::utime(file.c_str(), &times), 0);
  EXPECT_FALSE(tessoru::asr_media_key(file));
  EXPECT_FALSE(tessoru::asr_media_key(dir / "missing.mp4"));
  fs::remove_all(dir);
}
