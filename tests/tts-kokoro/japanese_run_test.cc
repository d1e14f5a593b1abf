// Japanese conversion over Debian's UniDic (skipped when unidic-mecab is not installed).
#include "tts-kokoro/japanese_run.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/mini_unidic.h"
#include "lang-ja/shared.h"
#include "tts-kokoro/phonemizer.h"
#include "tts-kokoro/test_vocab.h"
#include "tts-kokoro/text_to_phonemes.h"

namespace {

namespace ec = tessoru_tts_kokoro::g2p::espeak_compat;
namespace ph = tessoru_tts_kokoro::g2p::phonemizer;

class JapaneseRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (tessoru_test::have_debian_unidic()) {
      ASSERT_NE(tessoru_lang_ja::init_shared(tessoru_test::debian_unidic_dir()), nullptr);
    }
  }
  void SetUp() override {
    if (!tessoru_lang_ja::shared()) GTEST_SKIP() << "Debian's UniDic is not installed";
  }
  static std::string run(const std::string& text) {
    const auto out = ec::phonemize_japanese_run(text);
    EXPECT_TRUE(out) << text;
    return out.value_or("");
  }
  static std::string voice(const std::string& text) {
    const auto clauses = ec::text_to_phonemes(text, "ja", true);
    EXPECT_TRUE(clauses) << text;
    std::string out;
    for (const auto& c : clauses.value_or(std::vector<std::string>{})) out += c;
    return out;
  }
};

TEST_F(JapaneseRun, ReadsRunsWordByWord) {
  const std::pair<std::string, std::string> cases[] = {
      // Digits flushed before a symbol without a reading.
      {"100%", "çakɯ paːseɴto "},
      // Separators between digit tokens join the number; a point makes a decimal.
      {"3,000", "saɴzeɴ "},
      {"1.5", "iqteɴgo "},
      {"18.5", "ʥɯɯhaqteɴgo "},
      {"10.5", "ʥɯqteɴgo "},
      {"0.5", "zeɾoteɴgo "},
      {"１２３", "çakɯniʥɯɯsaɴ "},
      // Sixteen digits are a number, seventeen are read one by one.
      {"1000000000000000", "seɴʧoɯ "},
      {"12345678901234567", "iʧinisaɴjoɴgoɾokɯnanahaʧikjɯɯzeɾoiʧinisaɴjoɴgoɾokɯnana "},
      // Latin words: the fixed words, the English rules, a katakana reading standing alone.
      {"KOKORO", "kokoɾo "},
      {"Kokoro", "kokoɾo "},
      {"rustで", "ɾasɯto de "},
      {"helloです", "həlˈoʊ desɯ "},
      {"Apple", "aqpɯɾɯ "},
      // Long vowels after ン and in readings.
      {"ンー", "ɴː "},
      {"東京タワー", "toːkjoː tawaː "},
      {"ヴァイオリン", "baioɾiɴ "},
  };
  for (const auto& [text, phonemes] : cases) EXPECT_EQ(run(text), phonemes) << text;
}

TEST_F(JapaneseRun, ClausesEndAtTheFullStopOnly) {
  EXPECT_EQ(voice("今日は雨です。"), "kjoː wa ame desɯ.");
  EXPECT_EQ(voice("今日は、雨です。明日も"), "kjoː wa,ame desɯ.asɯ mo.");
  EXPECT_EQ(voice("３，５"), "saɴ,go.");
}

TEST_F(JapaneseRun, PhonemizeReachesTheModelSymbols) {
  const auto vocab = tessoru_test::vocab_of();
  EXPECT_EQ(ph::phonemize("3,000", "ja", vocab), "saɴzeɴ.");
  // "ガ" reaches the model as the IPA script g.
  EXPECT_EQ(ph::phonemize("学校", "ja", vocab), "ɡaqkoː.");
  EXPECT_EQ(ph::phonemize("猫", "j", vocab), "neko.");
}

}  // namespace
