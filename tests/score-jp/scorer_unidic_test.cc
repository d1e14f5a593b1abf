// The conversion to kana and the kana-only scorer over Debian's UniDic (skipped when
// unidic-mecab is not installed). The shared analyser is set up once for the whole test.
#include <gtest/gtest.h>

#include "fixtures/mini_unidic.h"
#include "fixtures/score_fixtures.h"
#include "lang-ja/shared.h"
#include "score-jp/jp_voice_scorer.h"
#include "score-jp/orthography.h"
#include "score-jp/tone.h"

namespace {

using tessoru_core::voice::Recording;
using tessoru_score_jp::JpVoiceScorer;
using tessoru_score_jp::to_model_orthography;
using Texts = std::vector<std::string>;

class DebianUniDic : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (tessoru_test::have_debian_unidic()) {
      tessoru_lang_ja::init_shared(tessoru_test::debian_unidic_dir());
    }
  }
  void SetUp() override {
    if (!tessoru_lang_ja::shared()) GTEST_SKIP() << "Debian's UniDic is not installed";
  }
};

TEST_F(DebianUniDic, CandidatesThatDifferInOneWord) {
  const struct {
    const char* name;
    Texts candidates;
    Texts kana;
  } cases[] = {
      {"in the middle",
       {"私は学生です", "私は先生です"},
       {"わたくしはがくせいです", "わたくしはせんせいです"}},
      {"at the start", {"猫が好きです", "犬が好きです"}, {"ねこがすきです", "いぬがすきです"}},
      {"at the end", {"明日は雨", "明日は雪"}, {"あすはあめ", "あすはゆき"}},
      {"in length", {"本を読みます", "本を読みました"}, {"ほんをよみます", "ほんをよみました"}},
      {"three candidates",
       {"毎日図書館で本を読みます。", "毎日図書館に本を読みます。", "毎日図書館で本を読みました。"},
       {"まいにちとしょかんでほんをよみます。", "まいにちとしょかんにほんをよみます。",
        "まいにちとしょかんでほんをよみました。"}},
      // The common "今" lies inside the first candidate's token 今日: the cut snaps out to it.
      {"snapped to whole tokens", {"今日は晴れ", "今朝は晴れ"}, {"きょうははれ", "けさははれ"}},
      // The shared beginning keeps the first candidate's reading (なに), although 何本 read
      // whole would be なんほん.
      {"shared parts read as in the first",
       {"何がある", "何本ある"},
       {"なにがある", "なにほんある"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_model_orthography(c.candidates, true), c.kana) << c.name;
  }
}

TEST_F(DebianUniDic, ASingleCandidateIsReadWholeWithoutTheCheck) {
  EXPECT_EQ(to_model_orthography(Texts{"何本ある"}, true), (Texts{"なんほんある"}));
  EXPECT_EQ(to_model_orthography(Texts{"私"}, true), (Texts{"わたくし"}));
}

TEST_F(DebianUniDic, BlanksSendTheCandidatesToTheWholeTextFallBack) {
  // The analyser drops the blank, so the token surfaces do not spell the text: each candidate is
  // read whole.
  EXPECT_EQ(to_model_orthography(Texts{"私は 学生です", "私は 先生です"}, true),
            (Texts{"わたくしはがくせいです", "わたくしはせんせいです"}));
  // Readings 4 edits apart for texts 1 edit apart: not trusted.
  EXPECT_EQ(to_model_orthography(Texts{"私 です", "僕 です"}, true), std::nullopt);
  // Within one edit more than the texts: trusted.
  EXPECT_EQ(to_model_orthography(Texts{"猫 です", "犬 です"}, true),
            (Texts{"ねこです", "いぬです"}));
}

TEST_F(DebianUniDic, AKanaOnlyModelScoresCandidatesThroughTheirReadings) {
  auto scorer = JpVoiceScorer::load(tessoru_test::score_fixture("fixed"));
  ASSERT_TRUE(scorer) << scorer.error();
  const Recording rec{tessoru_test::tone_pcm(200, 8000), 16000};
  testing::internal::CaptureStderr();
  const auto verdict = scorer->rescore(rec, Texts{"犬", "猫"});  // the stand-in says ねこ
  const std::string diag = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(verdict.abstained()) << diag;
  EXPECT_EQ(verdict.pick->picked, 1u);

  // The contour's labels are the target's kana: 今日 → き, ょ, う.
  auto energy = JpVoiceScorer::load(tessoru_test::score_fixture("energy"));
  ASSERT_TRUE(energy) << energy.error();
  const auto moras = energy->contour(rec, "今日");
  ASSERT_EQ(moras.size(), 3u);
  EXPECT_EQ(moras[0].mora + moras[1].mora + moras[2].mora, "きょう");
}

}  // namespace
