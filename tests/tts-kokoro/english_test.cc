/*
 * Pins down how English text becomes phonemes, for the American and the British voice. One table
 * runs whole texts through the public converter and compares the joined clauses, so spelling
 * rules, lexicon, stress and punctuation are checked together. A second test calls the English
 * helpers directly, for results on empty or odd input that whole sentences would hide.
 */
#include "tts-kokoro/english_g2p.h"

#include <gtest/gtest.h>

#include <string>

#include "tts-kokoro/text_to_phonemes.h"

namespace {

namespace eg = tessoru_tts_kokoro::g2p::english_g2p;
namespace ec = tessoru_tts_kokoro::g2p::espeak_compat;

// The converter's clause strings of a text for the en-us or en-gb voice, joined.
std::string english(const std::string& text, bool british = false) {
  // Nothing is put between the clauses, which is why "3.14" is expected with no space after its
  // stop.
  const auto clauses = ec::text_to_phonemes(text, british ? "en-gb" : "en-us", true);
  EXPECT_TRUE(clauses);
  std::string out;
  for (const auto& c : *clauses) out += c;
  return out;
}

// The phonemes are the complete output, including the closing stop that appears even where the
// text has none.
struct Case {
  std::string text;
  bool british;
  std::string phonemes;
};

// Neighbouring rows differ in one condition. "A" is weak before a word but named in a run of
// letters, and "the" follows the sound of the next word, not its spelling: ði before NHK, whose
// first letter is said ɛn, but ðə before BBC.
TEST(EnglishRules, ReadTheEdgeCases) {
  const Case cases[] = {
      // Single letters, articles and acronyms.
      {"A cat", false, "ɐ kæt."},
      {"A B C", false, "ˈeɪ bˈiː sˈiː."},
      {"I know", false, "aɪ noʊ."},
      {"so do I", false, "sɑ dɑ ˈaɪ."},
      {"NHK", false, "ˌɛnˌeɪʧkˈeɪ."},
      {"W", false, "dˈʌbəljˌuː."},
      {"WW", false, "dˌʌbəljˌuːdˈʌbəljˌuː."},
      {"Z", true, "zˈɛd."},
      {"ABCDEFG", false, "ˈæbkdɛfg."},
      // "the" before vowels, acronyms and the silent-h words.
      {"the apple", false, "ði ˈæpəl."},
      {"the hour", false, "ði haʊɹ."},
      {"the NHK", false, "ði ˌɛnˌeɪʧkˈeɪ."},
      {"the BBC", false, "ðə bˌiːbˌiːsˈiː."},
      {"the apple", true, "ðɪ ˈæpəl."},
      {"the cat", false, "ðə kæt."},
      {"the", false, "ðə."},
      // Plurals, possessives, -ed.
      {"cats dogs boxes", false, "kæts dɑgz ˈbɑksɪz."},
      {"Tom's", false, "tɑmz."},
      {"Tom’s", false, "tɑmz."},
      {"jumped landed played", false, "ˈʤʌmpt ˈlændɪd pleɪd."},
      // Syllables and the magic e.
      {"make", false, "meɪk."},
      {"table", false, "ˈtæbəl."},
      {"home cute bike", false, "hoʊm kjuːt baɪk."},
      {"nation ship", false, "ˈnæʃən ʃɪp."},
      {"doctor", false, "ˈdɑktɔɹ."},
      {"doctor", true, "ˈdɑktɔː."},
      {"picture", true, "ˈpɪkʧə."},
      {"yet happy city", false, "jɛt ˈhæppi ˈsɪti."},
      // Digits are read by name.
      {"2024", false, "tˈuː ˈzɪɹoʊ tˈuː fɔɹ."},
      {"3.14", false, "θɹˈiː.wˈʌn fɔɹ."},
      {"v2", false, "v2."},
      // e alone is silent, E is its name.
      {"e", false, "."},
      {"E", false, "ˈiː."},
      // Lexicon and the British overrides.
      {"world and", true, "wɜːld ænd."},
      {"world", false, "wɚld."},
      {"schedule", false, "ˈskɛʤuːl."},
      {"schedule", true, "ʃˈɛdjuːl."},
      {"Hello, world!", false, "həlˈoʊ, wɚld!"},
      {"(kokoro) rust", false, "(kəkˈɔːɹoʊ) ɹˈʌst."},
  };
  // Some texts appear once for each voice, so the message marks the British ones to tell them
  // apart.
  for (const Case& c : cases) {
    EXPECT_EQ(english(c.text, c.british), c.phonemes) << c.text << (c.british ? " (gb)" : "");
  }
}

TEST(EnglishRules, HelpersFollowTheirTables) {
  // A hissing last sound takes ɪz, another voiceless one s, and the rest z. Empty input counts as
  // not voiceless and so falls through to z.
  EXPECT_EQ(eg::plural_suffix("bʌs"), "ɪz");
  EXPECT_EQ(eg::plural_suffix("ʧɜːʧ"), "ɪz");
  EXPECT_EQ(eg::plural_suffix("kæt"), "s");
  EXPECT_EQ(eg::plural_suffix("mʌnθ"), "s");
  EXPECT_EQ(eg::plural_suffix("dɑg"), "z");
  EXPECT_EQ(eg::plural_suffix(""), "z");
  EXPECT_FALSE(eg::ends_with_voiceless(""));
  // Only a token made wholly of digits is spelled out; one letter in it leaves it unchanged, as
  // with "v2" in the table above.
  EXPECT_EQ(eg::expand_token("42"), "four two");
  EXPECT_EQ(eg::expand_token("4x"), "4x");
  // With the last argument true the letter carries the weaker stress mark, as the first W of "WW"
  // does; the final letter of a run has the strong one.
  EXPECT_EQ(eg::spell_letter('w', false, true), "dˌʌbəljˌuː");
  EXPECT_EQ(eg::spell_letter('1', false), "");
  // This word has an entry for the British voice alone, and nullopt reports that the other has
  // none.
  EXPECT_EQ(eg::lookup_word("are", false), std::nullopt);
  EXPECT_EQ(eg::lookup_word("are", true), "ɑː");
  EXPECT_TRUE(eg::starts_with("tion", 0, "tion"));
  // A text shorter than the prefix is simply no match.
  EXPECT_FALSE(eg::starts_with("tio", 0, "tion"));
}

}  // namespace
