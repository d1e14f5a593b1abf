// Japanese speech on the echo model, over Debian's UniDic (skipped when it is not installed).
#include <gtest/gtest.h>

#include "fixtures/kokoro_fixtures.h"
#include "fixtures/mini_unidic.h"
#include "lang-ja/shared.h"
#include "tts-kokoro/kokoro_tts.h"

namespace {

using tessoru_test::read_echo;
using tessoru_tts_kokoro::KokoroTts;

TEST(KokoroJapanese, WordsAndNumbersReachTheJapaneseVoice) {
  if (!tessoru_test::have_debian_unidic()) GTEST_SKIP() << "Debian's UniDic is not installed";
  ASSERT_NE(tessoru_lang_ja::init_shared(tessoru_test::debian_unidic_dir()), nullptr);
  auto engine = KokoroTts::load(tessoru_test::kokoro_fixture("echo"));
  ASSERT_TRUE(engine) << engine.error();

  const auto word = engine->try_synth_word("猫", false, 1.0f);
  ASSERT_TRUE(word) << word.error();
  const auto heard = read_echo(word->samples, engine->vocab());
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->phonemes, "neko");
  EXPECT_EQ(heard->voice, "jf_alpha");
  EXPECT_EQ(heard->row, 4);

  // Numbers are read in kana before the phonemizer sees them.
  const auto price = engine->try_synth_speed("1,000円です。", false, 1.0f);
  ASSERT_TRUE(price) << price.error();
  EXPECT_EQ(read_echo(price->samples, engine->vocab())->phonemes, "seɴ eɴ desɯ.");
}

}  // namespace
