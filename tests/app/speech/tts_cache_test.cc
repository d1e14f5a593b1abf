// The speech cache: the file sync uploads, what counts as a hit, the warm-up and the pruning.
#include "app/speech/tts_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "speech_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tessoru::synth_cached;
using tessoru::tts_cache_key;
using tessoru_test::files_with;
using tessoru_test::read_echo;

// The echo engine is loaded once for the suite and shared, while each test has its own cache path.
class SpeechCache : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    echo_ = new tessoru_test::EngineSlot(tessoru_test::engine_slot("echo"));
  }
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Only the parent is prepared; the tts-cache folder itself is left absent, so a test can tell
    // that nothing was written by checking that it does not exist.
    dir_ = tessoru_test::fresh_dir(std::string("tts-") + info->name()) / "tts-cache";
  }
  static const tessoru_test::EngineSlot& echo() { return *echo_; }
  static const tessoru_tts_kokoro::Vocab& vocab() { return (*echo_)->get()->vocab(); }
  fs::path file_of(const std::string& key) const { return dir_ / (key + ".pcm"); }

  static inline tessoru_test::EngineSlot* echo_ = nullptr;
  fs::path dir_;
};

TEST_F(SpeechCache, TheFileIsTheRateAndTheSamplesAndAnswersWithoutTheEngine) {
  if (!tessoru_test::japanese_ready()) GTEST_SKIP() << "Debian's UniDic is not installed";
  const auto spoken = synth_cached(echo(), dir_, "猫", false, "ja", true, 1.0f);
  ASSERT_TRUE(spoken) << spoken.error();
  EXPECT_EQ(spoken->sample_rate, 24000u);
  const auto heard = read_echo(spoken->samples, vocab());
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->phonemes, "neko");
  EXPECT_EQ(heard->voice, "jf_alpha");
  EXPECT_EQ(heard->row, 4);

  // The name is spelled out instead of computed with tts_cache_key, so a change in how keys are
  // derived fails here even if reader and writer still agree.
  const fs::path file =
      dir_ / "dddb6fa1536137d0cdaa7ad95402d78cfb794c6af62ca688e8651654dd6e0fa4.pcm";
  EXPECT_EQ(tessoru_test::file_text(file),
            std::string("\xc0\x5d\x00\x00", 4) + tessoru::pcm_le_bytes(spoken->samples));
  EXPECT_TRUE(files_with(dir_, ".tmp").empty());

  // An empty slot cannot synthesize, so a success with the same samples must come from the file.
  // The uncached word below fails with the same slot, and a null slot gives the same error.
  const auto cached = synth_cached(tessoru_test::empty_slot(), dir_, "猫", false, "ja", true, 1.0f);
  ASSERT_TRUE(cached) << cached.error();
  EXPECT_EQ(cached->samples, spoken->samples);
  EXPECT_EQ(synth_cached(tessoru_test::empty_slot(), dir_, "犬", false, "ja", true, 1.0f).error(),
            "发音模型尚未就绪或资源缺失");
  EXPECT_EQ(synth_cached(nullptr, dir_, "犬", false, "ja", true, 1.0f).error(),
            "发音模型尚未就绪或资源缺失");
}

TEST_F(SpeechCache, SpeedsShareAFileByTheirHundredthsAndEachLanguageHasItsOwn) {
  const auto at = [&](float speed) {
    return synth_cached(echo(), dir_, "cat", true, "en", false, speed);
  };
  ASSERT_TRUE(at(1.0f));
  // 1.004 is 100.4 hundredths, which rounds to 100 and so finds the file written for 1.0.
  const auto again = at(1.004f);
  ASSERT_TRUE(again);
  EXPECT_NEAR(read_echo(again->samples, vocab())->speed, 1.0, 0.001);  // the 1.0 rendering
  // 99.5 hundredths rounds up to 100, so there is still one file.
  ASSERT_TRUE(at(0.995f));
  EXPECT_EQ(files_with(dir_, ".pcm").size(), 1u);
  // The float nearest to 1.005 lies slightly below it, but multiplied by 100 in float it gives
  // 100.5, which rounds to 101 and makes a second file.
  ASSERT_TRUE(at(1.005f));
  EXPECT_EQ(files_with(dir_, ".pcm").size(), 2u);
  EXPECT_TRUE(fs::exists(file_of(tts_cache_key("cat", "en", "v1", false, 1.01f))));

  if (!tessoru_test::japanese_ready()) GTEST_SKIP() << "Debian's UniDic is not installed";
  // These three spellings all get the Japanese voice, even "EN", yet the key uses the text as
  // given, so each has its own file. With the two English files that makes five.
  for (const char* lang : {"ja", "jp", "EN"}) {
    const auto spoken = synth_cached(echo(), dir_, "猫", false, lang, false, 1.0f);
    ASSERT_TRUE(spoken) << lang << ": " << spoken.error();
    EXPECT_EQ(read_echo(spoken->samples, vocab())->voice, "jf_alpha") << lang;
    EXPECT_TRUE(fs::exists(file_of(tts_cache_key("猫", lang, "v1", false, 1.0f)))) << lang;
  }
  EXPECT_EQ(files_with(dir_, ".pcm").size(), 5u);
}

TEST_F(SpeechCache, WhatCountsAsAHit) {
  const std::string key = tts_cache_key("dog", "en", "v1", true, 1.0f);
  // Four bytes: a rendering without samples, at the rate its header says.
  tessoru_test::write_text(file_of(key), std::string("\x80\x3e\x00\x00", 4));
  const auto empty = synth_cached(echo(), dir_, "dog", true, "en", true, 1.0f);
  ASSERT_TRUE(empty);
  // 0x3e80 is 16000. The echo engine renders at 24000, so this rate can only have come from the
  // file.
  EXPECT_EQ(empty->sample_rate, 16000u);
  EXPECT_TRUE(empty->samples.empty());
  const auto read = tessoru::tts_cache_read(dir_, key);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->samples.empty());

  // Too short or of odd length: a miss, replaced by a fresh rendering.
  for (const std::string& bytes :
       {std::string("\xc0\x5d\x00", 3), std::string("\xc0\x5d\x00\x00\x01", 5)}) {
    // Three bytes cannot hold the rate header, and five are a header plus half a sample.
    tessoru_test::write_text(file_of(key), bytes);
    EXPECT_FALSE(tessoru::tts_cache_read(dir_, key));
    const auto fresh = synth_cached(echo(), dir_, "dog", true, "en", true, 1.0f);
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_TRUE(read_echo(fresh->samples, vocab()));
    // The damaged file has been overwritten: four header bytes and two for each sample.
    EXPECT_EQ(tessoru_test::file_text(file_of(key)).size(), 4 + 2 * fresh->samples.size());
  }
  EXPECT_FALSE(tessoru::tts_cache_read(dir_, "missing"));
}

TEST_F(SpeechCache, RefusalsAndEngineErrorsWriteNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The accepted range is above 0 and up to 100, so 100.5 is just outside it. NaN and the
  // infinities are refused with the same message.
  for (const float speed : {nan, inf, -inf, 0.0f, -1.0f, 100.5f, 1e30f}) {
    const auto refused = synth_cached(echo(), dir_, "cat", true, "en", false, speed);
    ASSERT_FALSE(refused) << speed;
    EXPECT_TRUE(refused.error().starts_with("语速超出范围:")) << refused.error();
  }
  // A refused speed does not even create the folder.
  EXPECT_FALSE(fs::exists(dir_));
  EXPECT_TRUE(synth_cached(echo(), dir_, "cat", true, "en", false, 100.0f));  // the top is allowed
  // The allowed call above created the folder; it is removed so that the last check speaks only
  // for the two errors that follow.
  fs::remove_all(dir_);

  EXPECT_EQ(synth_cached(echo(), dir_, "   ", true, "en", false, 1.0f).error(), "文本为空");
  // An engine whose output is all zeros is an error and is not cached; a stored silent file would
  // be returned as a hit on later calls.
  EXPECT_EQ(synth_cached(tessoru_test::engine_slot("zeros"), dir_, "cat", true, "en", false, 1.0f)
                .error(),
            "发音合成异常:输出全静音,已丢弃");
  EXPECT_FALSE(fs::exists(dir_));
}

// The due words of the warm-up, distinct kana words.
std::vector<std::string> kana_words(std::size_t n) {
  const char* kana[] = {"か", "き", "く", "け", "こ", "さ", "し", "す"};
  std::vector<std::string> words;
  // Counts in base 8 with two kana as digits: 0 gives "かか", 8 gives "きか" and 9 gives "きき". The
  // words are distinct up to 64, enough for the 60 used here.
  for (std::size_t i = 0; words.size() < n; ++i)
    words.push_back(std::string(kana[i / 8 % 8]) + kana[i % 8]);
  return words;
}

TEST_F(SpeechCache, WarmUpRendersFortyPacedAndSkipsWhatIsCached) {
  if (!tessoru_test::japanese_ready()) GTEST_SKIP() << "Debian's UniDic is not installed";
  std::vector<std::chrono::milliseconds> pauses;
  // Records the requested pauses instead of waiting; 39 pauses of 250 ms would take almost ten
  // seconds.
  const auto sleep = [&](std::chrono::milliseconds d) { pauses.push_back(d); };
  auto words = kana_words(60);
  // A blank entry between the first two words must use up neither one of the forty renderings nor
  // a pause.
  words.insert(words.begin() + 1, "  ");
  testing::internal::CaptureStderr();
  tessoru::warm_tts_cache(echo(), dir_, words, sleep);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(files_with(dir_, ".pcm").size(), 40u);
  // Pauses fall between renderings, so forty of them need 39.
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(39, 250ms));
  EXPECT_NE(log.find("[tessoru] TTS 预热完成:40 条\n"), std::string::npos) << log;
  // The forty come from the front of the list in order, under the same key as a word spoken at
  // speed 1.0.
  for (std::size_t i = 0; i < 40; ++i) {
    EXPECT_TRUE(
        tessoru::tts_cache_read(dir_, tts_cache_key(kana_words(60)[i], "ja", "v1", true, 1.0f)));
  }

  // A cached word between two new ones costs no pause and no count.
  fs::remove_all(dir_);
  pauses.clear();
  const auto three = kana_words(3);
  // Uses the language, delivery and speed that the warm-up uses, so both arrive at the same key.
  ASSERT_TRUE(synth_cached(echo(), dir_, three[1], false, "ja", true, 1.0f));
  testing::internal::CaptureStderr();
  tessoru::warm_tts_cache(echo(), dir_, three, sleep);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("TTS 预热完成:2 条"), std::string::npos);
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{250ms});

  // Nothing at all without an engine, and a failed rendering ends the warm-up.
  fs::remove_all(dir_);
  tessoru::warm_tts_cache(tessoru_test::empty_slot(), dir_, three, sleep);
  tessoru::warm_tts_cache(tessoru_test::engine_slot("zeros"), dir_, three, sleep);
  EXPECT_FALSE(fs::exists(dir_));
  // The one pause is left over from the case above: neither the empty slot nor the failed first
  // rendering added another.
  EXPECT_EQ(pauses.size(), 1u);
}

TEST_F(SpeechCache, PruningKeepsOnlyTheCurrentGeneration) {
  // Two renderings that may be pruned, and two files with other extensions that must survive.
  const auto fill = [&] {
    for (const char* name : {"a.pcm", "b.pcm", "c.tmp", "notes.txt"})
      tessoru_test::write_text(dir_ / name, "xxxx");
  };
  fill();
  // The trailing newline is enough to make the marker differ from the expected "4", so the folder
  // counts as an older generation. Pruning then rewrites the marker without it.
  tessoru_test::write_text(dir_ / "EPOCH", "4\n");
  testing::internal::CaptureStderr();
  tessoru::prune_stale_tts_cache(dir_);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[tessoru] 发音模型换代,清掉上一世代 TTS 缓存 2 条"),
            std::string::npos);
  EXPECT_TRUE(files_with(dir_, ".pcm").empty());
  EXPECT_TRUE(fs::exists(dir_ / "c.tmp"));
  EXPECT_TRUE(fs::exists(dir_ / "notes.txt"));
  EXPECT_EQ(tessoru_test::file_text(dir_ / "EPOCH"), "4");

  fill();
  // The marker now matches, so the refilled renderings stay.
  tessoru::prune_stale_tts_cache(dir_);
  EXPECT_EQ(files_with(dir_, ".pcm").size(), 2u);

  // Neither this folder nor its parent exists yet; pruning creates both and writes the marker.
  const fs::path fresh = dir_.parent_path() / "new" / "tts-cache";
  tessoru::prune_stale_tts_cache(fresh);
  EXPECT_EQ(tessoru_test::file_text(fresh / "EPOCH"), "4");
}

}  // namespace
