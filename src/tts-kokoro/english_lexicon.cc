// The exception lexicon and the letter names of the English rules.
#include <array>
#include <string>
#include <unordered_map>
#include <utility>

#include "tts-kokoro/english_g2p.h"

namespace tessoru_tts_kokoro::g2p::english_g2p {
namespace {

using Table = std::unordered_map<std::string_view, std::string_view>;

// Keys are whole lower-case words. The table also serves the British voice for words without an
// override. The entries "a" and "i" must stay, because phonemize_token_with_next dereferences
// their lookup without a check. The ten digit names that expand_token writes are listed too, so
// spelled-out numbers don't depend on the letter rules.
constexpr std::pair<std::string_view, std::string_view> kUs[] = {
    {"a", "ɐ"},
    {"an", "ən"},
    {"and", "ænd"},
    {"alice", "ˈælɪs"},
    {"aluminium", "ˌæljuˈmɪniəm"},
    {"apple", "ˈæpəl"},
    {"apples", "ˈæpəlz"},
    {"but", "bʌt"},
    {"caterpillar", "ˈkætəɹˌpɪlɚ"},
    {"changed", "ʧeɪnʤd"},
    {"compiler", "kəmpˈaɪlɚ"},
    {"entirely", "ɛntˈaɪɚli"},
    {"eight", "eɪt"},
    {"five", "faɪv"},
    {"for", "fɔɹ"},
    {"four", "fɔɹ"},
    {"full", "fʊl"},
    {"hardly", "ˈhɑɹdli"},
    {"have", "hæv"},
    {"hello", "həlˈoʊ"},
    {"help", "hɛlp"},
    {"i", "aɪ"},
    {"in", "ɪn"},
    {"is", "ɪz"},
    {"know", "noʊ"},
    {"kokoro", "kəkˈɔːɹoʊ"},
    {"of", "ʌv"},
    {"on", "ɑn"},
    {"one", "wˈʌn"},
    {"orange", "ˈɔɹɪnʤ"},
    {"oranges", "ˈɔɹɪnʤɪz"},
    {"opens", "ˈoʊpənz"},
    {"patient", "pˈeɪʃənt"},
    {"prototype", "ˈproʊtətaɪp"},
    {"rather", "ˈɹæðɚ"},
    {"replied", "ɹɪˈplaɪd"},
    {"running", "ɹˈʌnɪŋ"},
    {"rust", "ɹˈʌst"},
    {"said", "sɛd"},
    {"serves", "sɚvz"},
    {"seven", "ˈsɛvən"},
    {"shipped", "ʃɪpt"},
    {"shyly", "ˈʃaɪli"},
    {"six", "sɪks"},
    {"sir", "sɚ"},
    {"speech", "spˈiːʧ"},
    {"still", "stɪl"},
    {"surprisingly", "sɚpɹˈaɪzɪŋli"},
    {"team", "tˈiːm"},
    {"test", "tˈɛst"},
    {"text", "tˈɛkst"},
    {"the", "ðə"},
    {"this", "ðɪs"},
    {"three", "θɹˈiː"},
    {"thursday", "θˈɚzdeɪ"},
    {"to", "tə"},
    {"two", "tˈuː"},
    {"who", "huː"},
    {"world", "wɚld"},
    {"you", "juː"},
    {"zero", "ˈzɪɹoʊ"},
    {"nine", "naɪn"},
};

// Holds just the words whose British reading is set apart; "hello", for instance, is absent and
// comes from kUs in both voices.
constexpr std::pair<std::string_view, std::string_view> kBritish[] = {
    {"aluminium", "ˌaljʊmˈɪniəm"},
    {"are", "ɑː"},
    {"compiler", "kəmpˈaɪlə"},
    {"for", "fɔː"},
    {"four", "fɔː"},
    {"full", "fˈʊl"},
    {"on", "ɒn"},
    {"opens", "ˈəʊpənz"},
    {"rather", "ˈɹɑːðə"},
    {"schedule", "ʃˈɛdjuːl"},
    {"serves", "sɜːvz"},
    {"shipped", "ʃˈɪpt"},
    {"sir", "sɜː"},
    {"still", "stˈɪl"},
    {"team", "tˈiːm"},
    {"thursday", "θˈɜːzdeɪ"},
    {"world", "wɜːld"},
    {"prototype", "pɹˈəʊtəʊtˌaɪp"},
};

// Copies views, not text; the characters remain in the string literals.
template <std::size_t N>
Table make_table(const std::pair<std::string_view, std::string_view> (&pairs)[N]) {
  return Table(std::begin(pairs), std::end(pairs));
}

// Indexed by letter minus 'a', so the order is the alphabet. Each name carries one primary stress
// mark, which spell_letter can weaken.
constexpr std::array<std::string_view, 26> kLetterNames = {
    "ˈeɪ",  "bˈiː", "sˈiː", "dˈiː", "ˈiː",        "ˈɛf",  "ʤˈiː", "ˈeɪʧ",  "ˈaɪ",
    "ʤˈeɪ", "kˈeɪ", "ˈɛl",  "ˈɛm",  "ˈɛn",        "ˈoʊ",  "pˈiː", "kjˈuː", "ˈɑɹ",
    "ˈɛs",  "tˈiː", "jˈuː", "vˈiː", "dˈʌbəljˌuː", "ˈɛks", "wˈaɪ", "zˈiː"};

}  // namespace

std::optional<std::string_view> lookup_word(std::string_view lower, bool british) {
  // Both maps are built once, on the first call, with the thread-safe initialisation of local
  // statics, and are only read afterwards. The views returned point to literals and stay valid
  // after the call.
  static const Table us = make_table(kUs);
  static const Table gb = make_table(kBritish);
  if (british) {
    if (const auto it = gb.find(lower); it != gb.end()) return it->second;
  } else if (lower == "schedule") {
    // The American reading sits here and not in kUs, so a British lookup can't fall back to it.
    return "ˈskɛʤuːl";
  }
  if (const auto it = us.find(lower); it != us.end()) return it->second;
  return std::nullopt;
}

std::string spell_letter(char letter, bool british, bool secondary) {
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  // After lower-casing, this check also keeps the table index within 0 to 25.
  if (letter < 'a' || letter > 'z') return {};
  std::string name(british && letter == 'z' ? "zˈɛd" : kLetterNames[letter - 'a']);
  if (secondary) {
    static constexpr std::string_view kPrimary = "ˈ";
    // Each replacement removes the mark just found, so the search moves on and ends. With
    // `secondary`, "dˈʌbəljˌuː" becomes "dˌʌbəljˌuː"; its existing secondary mark is untouched.
    for (std::size_t at = name.find(kPrimary); at != std::string::npos;
         at = name.find(kPrimary, at)) {
      name.replace(at, kPrimary.size(), "ˌ");
    }
  }
  return name;
}

}  // namespace tessoru_tts_kokoro::g2p::english_g2p
