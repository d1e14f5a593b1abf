#include "accent/accent_pattern.h"

#include "accent/accent_dict.h"
#include "accent/moras.h"
#include "core/lang.h"
#include "core/wordunit.h"
#include "lang-ja/japanese_provider.h"

namespace tessoru {
namespace {

namespace aj = tessoru_accent_jp;
using tessoru_core::lang::Token;
using tessoru_core::wordunit::Join;

// The kernel of the word that `t` begins. The lemma first, so an inflected form takes its
// dictionary form's kernel: by its own reading, else by the dictionary form's reading (降っ ふっ is
// 降る ふる, not the lemma's first row くだる); then the surface.
std::optional<std::int64_t> kernel_of(const Token& t, const aj::AccentDict& dict) {
  const std::string hira = aj::kata_to_hira(t.reading);
  auto kernel = dict.accent(t.lemma, hira, aj::kata_to_hira(t.lemma_reading));
  if (!kernel) kernel = dict.accent(t.surface, hira);
  return kernel;
}

// The moras of tokens [from, to), all under one kernel (or none).
void emit(const std::vector<Token>& tokens, std::size_t from, std::size_t to,
          std::optional<std::int64_t> kernel, std::vector<AccentMoraDto>& out) {
  const std::size_t first = out.size();
  for (std::size_t i = from; i < to; ++i) {
    // Punctuation, symbols and unknown words have no reading and contribute nothing.
    for (auto& m : aj::moras(tokens[i].reading)) out.push_back({std::move(m), std::nullopt});
  }
  if (!kernel) return;
  const auto pattern = aj::hl(out.size() - first, aj::kernel_u8(*kernel));
  for (std::size_t i = first; i < out.size(); ++i)
    out[i].high = static_cast<bool>(pattern[i - first]);
}

}  // namespace

void AccentMoraDto::write_json(tessoru_base::json::Writer& w) const {
  w.begin_object();
  w.field("mora", mora);
  w.field("high", high);
  w.end_object();
}

std::vector<AccentMoraDto> accent_pattern(std::string_view text,
                                          const tessoru_core::lang::LanguageProvider* analyser,
                                          const tessoru_accent_jp::AccentDict* dict) {
  std::vector<AccentMoraDto> out;
  if (!analyser) return out;
  const auto tokens = analyser->tokenize(text);
  // Tokens are taken word by word, as the word units group them: a word and its endings (降っ + て
  // + い + た) are one pattern over all their moras from the word's kernel, so the pitch does not
  // rise again on the endings. A word made with a suffix (図書 + 館) takes the kernel of the whole
  // when the dictionary lists it, else each piece its own.
  const auto joins = tessoru_core::wordunit::join_kinds(tokens);
  for (std::size_t i = 0; i < tokens.size();) {
    std::size_t end = i + 1;
    bool suffixed = false;
    for (; end < tokens.size() && joins[end] != Join::starts; ++end)
      suffixed = suffixed || joins[end] == Join::suffix;
    if (dict && suffixed) {
      const auto units = tessoru_core::wordunit::merge_rules(
          std::vector<Token>(tokens.begin() + i, tokens.begin() + end));
      if (units.size() == 1) {
        const auto& u = units.front();
        if (auto whole = dict->accent(u.lemma, aj::kata_to_hira(u.reading), u.lemma_reading)) {
          emit(tokens, i, end, whole, out);
          i = end;
          continue;
        }
      }
    }
    // Each piece with its endings; a piece without reading leaves its endings to themselves.
    for (std::size_t from = i; from < end;) {
      std::size_t to = from + 1;
      if (!tokens[from].reading.empty()) {
        while (to < end && joins[to] == Join::ending) ++to;
      }
      std::optional<std::int64_t> kernel;
      if (dict && !tokens[from].reading.empty()) kernel = kernel_of(tokens[from], *dict);
      emit(tokens, from, to, kernel, out);
      from = to;
    }
    i = end;
  }
  return out;
}

std::size_t mora_len(std::string_view text, const tessoru_lang_ja::JapaneseProvider* analyser) {
  if (!analyser) return tessoru_base::unicode::char_count(text);
  std::string joined;
  for (const auto& [surface, pron] : analyser->readings_katakana(text))
    joined += pron ? *pron : surface;
  if (joined.empty()) return tessoru_base::unicode::char_count(text);
  return tessoru_accent_jp::moras(joined).size();
}

}  // namespace tessoru
