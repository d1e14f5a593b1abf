/*
 * Works out the katakana reading of an analysed token. token_kana tries its sources in order: a
 * kana surface, the lexeme reading adjusted to the inflected surface, then the pronunciation or
 * the surface itself. pron_like rewrites spellings towards how they sound, using vowel_of, so that
 * a built reading can be checked against the analyser's pronunciation.
 */
#include "core/kana.h"

#include <array>

#include "base/unicode.h"

namespace tessoru_core::kana {
namespace {

namespace u = tessoru_base::unicode;

// An empty field, "*" and "UNK" all count as no value.
bool usable(std::string_view v) {
  return !v.empty() && v != "*" && v != "UNK";
}

bool all_kana(std::u32string_view text) {
  for (char32_t c : text)
    if (!u::is_kana(c)) return false;
  return true;
}

}  // namespace

// Knows katakana only; ン, ッ, ー and hiragana have no vowel here.
std::optional<char32_t> vowel_of(char32_t c) {
  struct Row {
    char32_t vowel;
    std::u32string_view chars;
  };
  static constexpr std::array<Row, 5> kRows = {{
      {U'ア', U"アカサタナハマヤラワガザダバパァャヮヵ"},
      {U'イ', U"イキシチニヒミリヰギジヂビピィ"},
      {U'ウ', U"ウクスツヌフムユルグズヅブプゥュヴ"},
      {U'エ', U"エケセテネヘメレヱゲゼデベペェヶ"},
      {U'オ', U"オコソトノホモヨロヲゴゾドボポォョ"},
  }};
  for (const auto& row : kRows)
    if (row.chars.find(c) != std::u32string_view::npos) return row.vowel;
  return std::nullopt;
}

// トウキョウ becomes トーキョー: ウ after an オ sound lengthens it, as イ does after エ.
std::string pron_like(std::string_view katakana) {
  std::string out;
  out.reserve(katakana.size());
  std::optional<char32_t> prev;
  for (char32_t c : u::code_points(katakana)) {
    // Folding these first makes ツヅク and ツズク compare equal.
    if (c == U'ヂ') c = U'ジ';
    if (c == U'ヅ') c = U'ズ';
    bool lengthens = false;
    if (prev) {
      const char32_t p = *prev;
      switch (c) {
        case U'ア':
          lengthens = p == U'ア';
          break;
        case U'イ':
          lengthens = p == U'イ' || p == U'エ';
          break;
        case U'ウ':
          lengthens = p == U'ウ' || p == U'オ';
          break;
        case U'エ':
          lengthens = p == U'エ';
          break;
        case U'オ':
          lengthens = p == U'オ';
          break;
        default:
          break;
      }
    }
    u::append_utf8(out, lengthens ? U'ー' : c);
    // ー leaves the vowel in force for the next character, while ン clears it, so a vowel after ン is
    // not taken as a lengthening.
    if (c != U'ー') prev = vowel_of(c);
  }
  return out;
}

std::string token_kana(std::string_view surface, std::string_view lexeme_reading,
                       std::string_view base_form, std::string_view pronunciation) {
  const std::u32string surf = u::code_points(surface);
  if (all_kana(surf)) return u::hira_to_kata(surface);

  const auto pron_or_surface = [&] {
    return u::hira_to_kata(usable(pronunciation) ? pronunciation : surface);
  };
  if (!usable(lexeme_reading)) return pron_or_surface();
  if (!usable(base_form) || surface == base_form) return u::hira_to_kata(lexeme_reading);

  // An inflected or irregularly written form: keep the lexeme reading up to where the surface
  // leaves the base form, then read the rest of the surface as it is written.
  const std::u32string base = u::code_points(base_form);
  // For surface 行っ, base 行く and reading イク, the shared part is 行 and the base's tail is ク. Taking
  // ク off the reading and adding the surface's ッ gives イッ.
  std::size_t p = 0;
  while (p < surf.size() && p < base.size() && surf[p] == base[p]) ++p;
  const std::u32string tail = u::code_points(u::hira_to_kata(u::to_utf8(base.substr(p))));
  const std::u32string lexeme = u::code_points(u::hira_to_kata(lexeme_reading));
  if (lexeme.size() >= tail.size() && lexeme.ends_with(tail) && all_kana(tail)) {
    std::string candidate = u::to_utf8(lexeme.substr(0, lexeme.size() - tail.size())) +
                            u::hira_to_kata(u::to_utf8(surf.substr(p)));
    // The pronunciation wins only when it sounds different. 来 from 来る with the reading クル builds
    // ク, so a pronunciation of キ replaces it; where only the spelling of long vowels differs, the
    // built reading stays.
    if (usable(pronunciation) && pron_like(candidate) != pron_like(u::hira_to_kata(pronunciation)))
      return u::hira_to_kata(pronunciation);
    return candidate;
  }
  return pron_or_surface();
}

}  // namespace tessoru_core::kana
