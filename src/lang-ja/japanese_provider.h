#pragma once
// The Japanese analyser: MeCab over a compiled UniDic directory, turned into the core's tokens.
//
// One MeCab model and tagger are loaded per provider and shared read-only by every thread; each
// call parses in a lattice of the calling thread, so tokenising runs concurrently on one instance.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "core/kana.h"
#include "core/lang.h"

namespace MeCab {
class Model;
class Tagger;
}  // namespace MeCab

namespace tessoru_lang_ja {

using tessoru_core::lang::Lang;
using tessoru_core::lang::LanguageProvider;
using tessoru_core::lang::Pos;
using tessoru_core::lang::Token;

// The kana helpers, under the analyser's names.
using tessoru_base::unicode::hira_to_kata;
using tessoru_base::unicode::kata_to_hira;
using tessoru_core::kana::pron_like;
using tessoru_core::kana::token_kana;
using tessoru_core::kana::vowel_of;
using tessoru_core::lang::map_pos;

class Features;

// Fills a token from a morpheme's surface and its feature columns.
Token make_token(std::string_view surface, const Features& f);

class JapaneseProvider final : public LanguageProvider {
 public:
  // Loads the dictionary from `dir`; answers MeCab's error text when it cannot.
  static std::expected<JapaneseProvider, std::string> try_new(const std::filesystem::path& dir);

  JapaneseProvider(JapaneseProvider&&) noexcept;
  JapaneseProvider& operator=(JapaneseProvider&&) noexcept;
  ~JapaneseProvider() override;

  Lang lang() const override { return Lang::ja; }
  std::vector<Token> tokenize(std::string_view text) const override;
  std::optional<std::string> lemma(std::string_view text) const override;
  std::optional<std::string> reading(std::string_view text) const override;
  std::optional<Pos> pos(std::string_view text) const override;
  std::vector<std::string> lookup(std::string_view word) const override;

  // (surface, orthographic kana in hiragana) per morpheme; (text, text) when the analyser fails.
  std::vector<std::pair<std::string, std::string>> kana_tokens(std::string_view text) const;
  // The kana of all `kana_tokens` joined.
  std::string kana_orthographic(std::string_view text) const;
  // (surface, katakana pronunciation as the dictionary gives it, or nothing) per morpheme.
  std::vector<std::pair<std::string, std::optional<std::string>>> readings_katakana(
      std::string_view text) const;

  // The pages of the dictionary's mapped files this process holds at one moment.
  struct PageMark {
    struct Range {
      std::uintptr_t start = 0;
      std::vector<bool> held;  // one flag a page from `start` on
    };
    std::vector<Range> ranges;
  };
  PageMark held_pages() const;

  // Gives back the memory pages of the dictionary files that parsing pulled into this process,
  // except those it held at `keep` (none by default). The files are mapped and read at random, so
  // analysing many words makes the process hold hundreds of megabytes of them; the pages stay in
  // the system's file cache and come back on use. Keeping the pages held before a long pass spares
  // the analyses that follow it from fetching their usual pages again.
  void release_pages(const PageMark& keep = {}) const;

  // The stamps of the dictionary's files when it was loaded (see base/file_stamp.h): what the
  // analyser said of a text stays true while a later run finds the same stamp.
  const std::string& stamp() const;

  // The text's last token leaves the phrase open (a continuative verb, a non-final particle, ...).
  bool dangling_tail(std::string_view text) const;
  // `next` continues the final noun of `previous` with one of the case particles.
  bool phrase_continues(std::string_view previous, std::string_view next) const;
  // The text's first token is a particle or an auxiliary.
  bool continuation_head(std::string_view text) const;

  // Runs f(surface, features) for each morpheme; false when MeCab reports an error for the text.
  // (Exposed for the benchmarks and the dictionary-layout tests.)
  template <class F>
  bool each_morpheme(std::string_view text, F&& f) const;

 private:
  struct Engine;
  explicit JapaneseProvider(std::shared_ptr<const Engine> engine);

  // Calls visit(surface, features) per morpheme with a node count known up front; with
  // `first_only`, for the text's first morpheme alone (the rest is still parsed, so that an error
  // in it is reported the same way).
  using Visit = void (*)(void* ctx, std::size_t count, std::string_view surface, const Features& f);
  bool parse(std::string_view text, Visit visit, void* ctx, bool first_only = false) const;

  std::shared_ptr<const Engine> engine_;
};

template <class F>
bool JapaneseProvider::each_morpheme(std::string_view text, F&& f) const {
  return parse(
      text,
      [](void* ctx, std::size_t, std::string_view surface, const Features& features) {
        (*static_cast<std::remove_reference_t<F>*>(ctx))(surface, features);
      },
      &f);
}

}  // namespace tessoru_lang_ja
