/*
 * Checks two steps on the way from kana to model symbols, both driven by tables of input and
 * expected output. The first spells a kana string as romanised phones separated by spaces; the
 * second turns one such phone into its IPA symbol. The tests call each step directly on literals
 * and don't chain them, so a wrong entry shows up in the step that owns it. A last check covers
 * the hiragana to katakana conversion.
 */
#include "tts-kokoro/kana_phones.h"

#include <gtest/gtest.h>

#include <string>

#include "tts-kokoro/japanese_run.h"

namespace {

using tessoru_tts_kokoro::g2p::kana_to_phones;
namespace ec = tessoru_tts_kokoro::g2p::espeak_compat;

// A small kana joins the kana before it, so キャ is "ky a", while the same small kana standing alone
// is read as a plain one. The long mark sticks to the preceding phone without a space: カー gives "k
// a:". Text that isn't kana passes through as one run, as 漢字ー shows with "漢字:".
TEST(KanaToPhones, EveryMoraAndTwoKanaSound) {
  const std::pair<std::string, std::string> cases[] = {
      {"アイウエオ", "a i u e o"},
      {"カキクケコ", "k a k i k u k e k o"},
      {"ガギグゲゴ", "g a g i g u g e g o"},
      {"サシスセソ", "s a sh i s u s e s o"},
      {"ザジズゼゾ", "z a j i z u z e z o"},
      {"タチツテト", "t a ch i ts u t e t o"},
      {"ダヂヅデド", "d a j i z u d e d o"},
      {"ナニヌネノ", "n a n i n u n e n o"},
      {"ハヒフヘホ", "h a h i f u h e h o"},
      {"バビブベボ", "b a b i b u b e b o"},
      {"パピプペポ", "p a p i p u p e p o"},
      {"マミムメモ", "m a m i m u m e m o"},
      {"ヤユヨ", "y a y u y o"},
      {"ラリルレロ", "r a r i r u r e r o"},
      {"ワヲン", "w a o N"},
      {"ヰヱ", "i e"},
      {"キャキュキョ", "ky a ky u ky o"},
      {"ギャニュヒョ", "gy a ny u hy o"},
      {"ビャピュミョリャ", "by a py u my o ry a"},
      {"シャシュショシェ", "sh a sh u sh o sh e"},
      {"ジャジュジョジェ", "j a j u j o j e"},
      {"チャチュチョチェ", "ch a ch u ch o ch e"},
      {"ヂャヂュヂョ", "dy a dy u dy o"},
      {"ティディトゥドゥデュ", "t i d i t u d u dy u"},
      {"ファフィフェフォ", "f a f i f e f o"},
      {"ウィウェウォ", "w i w e w o"},
      {"ツァツィツェツォ", "ts a ts i ts e ts o"},
      {"イェ", "y e"},
      {"ヴァヴィヴヴェヴォ", "b a b i b u b e b o"},
      {"ヷヸヹヺ", "b a b i b e b o"},
      {"ァィゥェォャュョヮヵヶ", "a i u e o y a y u y o w a k a k e"},
      {"ガッコウ", "g a q k o u"},
      {"カー", "k a:"},
      {"ンー", "N:"},
      {"ーア", ": a"},
      {"ねこ", "n e k o"},
      {"きゃ", "ky a"},
      {"猫カ漢字ー", "猫 k a 漢字:"},
      {"AB", "AB"},
      {"", ""},
  };
  for (const auto& [kana, phones] : cases) EXPECT_EQ(kana_to_phones(kana), phones) << kana;
}

// A trailing colon is mapped apart from the phone it lengthens: "u:" gives ɯ plus ː. A phone
// without a mapping comes back unchanged, as "k" and 漢字 do.
TEST(KanaToPhones, PhonesMapToTheModelSymbols) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},     {"N", "ɴ"},       {"N:", "ɴː"}, {"f", "ɸ"},   {"j", "ʥ"},   {"r", "ɾ"},
      {"u", "ɯ"},   {"u:", "ɯː"},     {"y", "j"},   {"by", "bj"}, {"my", "mj"}, {"ky", "kj"},
      {"ch", "ʧ"},  {"sh", "ʃ"},      {"ts", "ʦ"},  {"ry", "ɾj"}, {"ny", "ɲ"},  {"hy", "ç"},
      {"py", "pj"}, {"gy", "gj"},     {"k", "k"},   {"g", "g"},   {"a:", "aː"}, {"q", "q"},
      {"dy", "dy"}, {"漢字", "漢字"}, {":", "ː"},
  };
  for (const auto& [phone, ipa] : cases) EXPECT_EQ(ec::map_japanese_phone(phone), ipa) << phone;
  EXPECT_EQ(ec::to_katakana("ねこ・ネコー"), "ネコ・ネコー");
}

}  // namespace
