// The rules of the voices the application does not speak itself, through the converter's entry
// (clauses joined, terminator included), and their helpers where the entry cannot reach a case.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tts-kokoro/chinese.h"
#include "tts-kokoro/german.h"
#include "tts-kokoro/phonemizer.h"
#include "tts-kokoro/test_vocab.h"
#include "tts-kokoro/text_to_phonemes.h"

namespace {

namespace ec = tessoru_tts_kokoro::g2p::espeak_compat;
namespace ph = tessoru_tts_kokoro::g2p::phonemizer;

struct Case {
  const char* voice;
  std::string text;
  std::string phonemes;
};

// A failed conversion becomes a string starting with "ERR", so the comparison prints the reason
// instead of stopping the table. Clauses are joined with nothing between them, because each
// already carries its own terminator.
std::string convert(const char* voice, const std::string& text) {
  const auto clauses = ec::text_to_phonemes(text, voice, true);
  if (!clauses) return "ERR " + clauses.error().display();
  std::string joined;
  for (const auto& clause : *clauses) joined += clause;
  return joined;
}

// Voice and text are printed with a mismatch, as many cases share one call and the line number
// alone wouldn't tell them apart.
void expect_all(const std::vector<Case>& cases) {
  for (const auto& [voice, text, phonemes] : cases) {
    EXPECT_EQ(convert(voice, text), phonemes) << voice << " " << text;
  }
}

// The closing full stop in the results is added by the converter, since the inputs have none.
// Liaison depends on the following word: "les" ends in z before "îles" and loses its s before
// "Îles". Soft and hard consonants are shown side by side, with c as s in "cire" and g hard in
// "gare".
TEST(OtherVoices, FrenchWordsLiaisonAndSilentFinals) {
  expect_all({
      {"fr", "les îles", "lez ile."},  // the s of both dropped, liaison before î
      {"fr", "les Îles", "le ile."},   // liaison looks at the word as written
      {"fr", "amis", "ɑ̃i."},           // "am" is a group whatever follows
      {"fr", "petit enfant", "petit ɑ̃fɑ̃."},
      {"fr", "deux", "døk."},
      {"fr", "deux amis", "døkz ɑ̃i."},
      {"fr", "Bonjour", "bɔ̃ʒˈuʁ."},
      {"fr", "est un ami", "ɛt œ̃n amˈi."},  // table words take their liaison too
      {"fr", "été", "ete."},                // a final letter outside ASCII keeps its sound
      {"fr", "plus de ce", "plys də se."},
      {"fr", "garçon", "gaʁçɔ̃."},  // ç is written unchanged
      {"fr", "cire gare", "siʁ gaʁ."},
      {"fr", "3,5", "3,5."},  // three tokens: the comma is punctuation
  });
}

// Many cases show one letter changing with its neighbours. Spanish g is χ before e in "gente" but
// hard in "guerra", where the u is silent; Portuguese s is z between vowels and ʃ at the end of
// "rosas". The m of "campo" leaves only a nasal mark on the vowel, written as an escape because a
// combining tilde is hard to see in source.
TEST(OtherVoices, ItalianPortugueseAndSpanishRuns) {
  expect_all({
      {"it", "gnocchi", "ɲokki."},
      {"it", "pizza", "piʦːa."},
      {"it", "città", "ʧitːˈa."},
      {"it", "Ciao", "ʧˈao."},
      {"it", "sciame pesce", "ʃame peʃe."},
      {"it", "gli amici", "ʎ amiʧi."},
      {"pt", "pão", "pˈɐ̃w."},
      {"pt", "campo", "ka\u0303po."},
      {"pt", "casa", "kˈazɐ."},
      {"pt", "filho rosas", "fiʎo ɾozaʃ."},
      {"pt", "maçã", "masˈɐ̃."},
      {"es", "llave", "ʝabe."},
      {"es", "guerra", "gera."},
      {"es", "verdad", "beɾdat."},
      {"es", "gente rey", "χente rei."},
      {"es", "niño canción", "niɲo kansiˈon."},
  });
}

// Final consonants lose their voice, so "Tag" ends in k. After the prefix "ver" the rest is
// treated as a new word start, which gives "verstehen" its ʃt. Case doesn't change the result:
// "Wahl" and "WAHL" sound the same.
TEST(OtherVoices, GermanWords) {
  expect_all({
      {"de", "Wahl", "vaːl."},
      {"de", "Tag", "tak."},
      {"de", "Kinder", "kindɐ."},
      {"de", "Lehrer", "leːʁɐ."},
      {"de", "gehen", "geːən."},
      {"de", "Stein", "ʃtaɪn."},
      {"de", "Fest", "fest."},
      {"de", "Fenster", "fenʃtɐ."},
      {"de", "ich", "iç."},
      {"de", "Bach", "baχ."},
      {"de", "auch", "aʊχ."},
      {"de", "Freundschaft", "fʁɔʏntʃaft."},
      {"de", "verstehen", "fɛɐˈʃteːən."},
      {"de", "verb", "feʁp."},  // a one-letter rest is not split off
      {"de", "Kunstwerk", "kunʃtveʁk."},
      {"de", "Werkzeug", "veʁkʦɔʏk."},
      {"de", "Tee", "teə."},
      {"de", "WAHL", "vaːl."},
      {"de", "Hallo", "hˈaloː."},
  });
}

// These helpers take the word as a pointer and a length in code points, plus the index of the
// letter in question. Calling them directly allows a check at a chosen position without the other
// spelling rules interfering.
TEST(OtherVoices, GermanContextTests) {
  const std::u32string ch[] = {U"ch", U"auch", U"ich", U"bach", U"euch", U"milch"};
  // "auch" and "euch" both have u just before the ch but get different sounds, so looking one
  // letter back isn't enough: the vowel pair decides.
  const char32_t sounds[] = {U'χ', U'χ', U'ç', U'χ', U'ç', U'ç'};
  for (std::size_t i = 0; i < std::size(ch); ++i) {
    const std::size_t c = ch[i].find(U'c');
    EXPECT_EQ(ec::german_ch_sound(ch[i].data(), ch[i].size(), c), sounds[i]) << i;
  }
  const std::u32string stein = U"stein", fest = U"fest", fenster = U"fenster", ss = U"esst";
  // The index points at an s each time: the first letter of "stein", the one before t in "fest"
  // and "fenster", and the second s of "esst".
  EXPECT_TRUE(ec::german_should_hush_s(stein.data(), stein.size(), 0));
  EXPECT_FALSE(ec::german_should_hush_s(fest.data(), fest.size(), 2));
  EXPECT_TRUE(ec::german_should_hush_s(fenster.data(), fenster.size(), 3));
  EXPECT_FALSE(ec::german_should_hush_s(ss.data(), ss.size(), 2));
  const std::u32string leben = U"leben", tag = U"tag";
  // The index is that of the vowel. In "leben" one consonant and another vowel follow, so the
  // syllable is open; in "tag" the word ends after the consonant.
  EXPECT_TRUE(ec::german_has_open_syllable(leben.data(), leben.size(), 1));
  EXPECT_FALSE(ec::german_has_open_syllable(tag.data(), tag.size(), 1));
}

// The arrows show the tone after neighbouring syllables have changed it: → first, ↗ second, ↓
// third, ↘ fourth, and none for the neutral tone. 你 is a third tone but rises before 好, also
// third, and 不 rises before the fourth tone of 是.
TEST(OtherVoices, MandarinSyllablesSandhiAndLatin) {
  expect_all({
      {"cmn", "一个", "i↗ kɤ↘."},
      {"cmn", "你好", "ni↗ χau↓."},
      {"cmn", "不是", "pu↗ ʃɻ↘."},
      {"cmn", "银行", "in↗ χɑŋ↗."},  // the phrase reading, not 行 xing2
      {"cmn", "女", "ny↓."},
      {"cmn", "了", "lɤ."},
      {"cmn", "AI芯片", "ˌeɪˈaɪ ɕin→ pʰjɛn↘."},
  });
  // The syllable comes back in lower case without its digit. A missing digit counts as tone 5, the
  // neutral one, and so does an empty string.
  EXPECT_EQ(ec::split_tone_number("Zhong1"), std::make_pair(std::string("zhong"), std::uint8_t{1}));
  EXPECT_EQ(ec::split_tone_number("le"), std::make_pair(std::string("le"), std::uint8_t{5}));
  EXPECT_EQ(ec::split_tone_number(""), std::make_pair(std::string(), std::uint8_t{5}));
  EXPECT_EQ(ec::pinyin_of(U'中'), "zhong1");
  EXPECT_EQ(ec::pinyin_of(U'a'), std::nullopt);
  EXPECT_EQ(ec::pinyin_of(U'ā'), std::nullopt);  // not a Chinese character

  // 一 before a first tone becomes fourth; three third tones give 2 2 3; a Latin unit ends a
  // sequence.
  auto units = ec::chinese_units("一天");
  // Tones are changed in place, and each Chinese character is one unit, so index 0 is 一.
  ec::apply_tone_sandhi(units);
  EXPECT_EQ(units[0].tone, 4);
  units = ec::chinese_units("我很好");
  ec::apply_tone_sandhi(units);
  EXPECT_EQ((std::vector<int>{units[0].tone, units[1].tone, units[2].tone}),
            (std::vector<int>{2, 2, 3}));
  units = ec::chinese_units("你A好");
  ec::apply_tone_sandhi(units);
  // Checked fatally because the lines below index into the units. 你 keeps its third tone here,
  // though it would become second directly before 好.
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].tone, 3);
  EXPECT_EQ(units[1].kind, ec::ChineseUnit::Kind::latin);
}

// Four threads convert the same phrase 200 times each, so 800 results are compared. Interference
// in data they share could show as a differing string, which is counted and checked after the
// joins.
TEST(OtherVoices, PinyinFromSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (convert("cmn", "你好中国") != "ni↗ χau↓ ʧʊŋ→ kwo↗.") ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

// Hindi consonants carry a vowel of their own: कमल sounds it after the first two letters and drops
// it after the last, and the joining sign in क्या removes it between k and j. Digits in Korean
// text come out as English words.
TEST(OtherVoices, KoreanAndHindi) {
  expect_all({
      {"ko", "한국", "hankuk."},
      {"ko", "안녕", "annjʌŋ."},
      {"ko", "3,5", "θɹˈiːfaɪv."},  // one run: the comma inside it is dropped
      {"hi", "नमस्ते", "nəmˈʌsteː."},
      {"hi", "कमल", "kəməl."},
      {"hi", "क्या", "kja."},
      {"hi", "है", "hɛː."},
  });
}

// Text without a word is still a clause: the marks are kept and a full stop is added.
TEST(OtherVoices, PunctuationOnlyAndTheVocabulary) {
  for (const char* voice : {"fr", "it", "de", "cmn", "ko", "hi"}) {
    EXPECT_EQ(convert(voice, "(,)"), "(,).") << voice;
  }
  // This vocabulary has no full stop, so the terminator that other cases end with is filtered out.
  // When the filter leaves nothing, as in the next case, the result is an error and not an empty
  // string.
  EXPECT_EQ(ph::phonemize("les îles", "fr", tessoru_test::vocab_of("lezi ")), "lez ile");
  const auto empty = ph::phonemize("你好", "zh", tessoru_test::vocab_of("xyz"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, ph::PhonemizeError::Kind::no_valid_tokens);
}

}  // namespace
