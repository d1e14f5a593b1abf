/*
 * Gives tests a Japanese LanguageProvider whose results depend only on the words added to it. Fill
 * the table through the chained add calls first; lemma, reading and pos then all go through
 * tokenize, so they follow the same cuts. sample_provider returns a table ready for practice
 * sentences, and a change to its entries can alter what the tests using it expect.
 */
#pragma once
// A language provider over a fixed token table: the text is cut greedily at the longest surface
// the table knows; any other character is a token of its own with the part of speech `other`.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "core/lang.h"

namespace tessoru_test {

class StubProvider : public tessoru_core::lang::LanguageProvider {
 public:
  using Lang = tessoru_core::lang::Lang;
  using Pos = tessoru_core::lang::Pos;
  using Token = tessoru_core::lang::Token;

  // Adding a surface a second time replaces the earlier token. The key has to equal the token's
  // surface, because tokenize matches on the key and advances by its length.
  StubProvider& add(Token t) {
    const std::string key = t.surface;
    table_[key] = std::move(t);
    return *this;
  }
  StubProvider& add(std::string surface, Pos pos, std::string lemma = "",
                    std::string reading = "") {
    Token t;
    // An empty lemma falls back to the surface, which is why the surface is moved into the token
    // only after this line.
    t.lemma = lemma.empty() ? surface : std::move(lemma);
    t.reading = std::move(reading);
    t.lemma_reading = t.reading;
    t.pos = pos;
    t.surface = std::move(surface);
    return add(std::move(t));
  }

  Lang lang() const override { return Lang::ja; }

  std::vector<Token> tokenize(std::string_view text) const override {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < text.size()) {
      // Starting at 0 with a strict comparison means an empty surface can never match, so a hit
      // moves the position forward.
      std::size_t best = 0;
      const Token* hit = nullptr;
      for (const auto& [surface, token] : table_) {
        // The longest match wins whatever the map order: at です the entry です beats で. 走っています is cut
        // into 走っ, て, い and ます. Near the end of the text substr returns a shorter piece, which
        // cannot equal a longer surface.
        if (surface.size() > best && text.substr(i, surface.size()) == surface) {
          best = surface.size();
          hit = &token;
        }
      }
      if (hit) {
        out.push_back(*hit);
        i += best;
        continue;
      }
      // The lead byte gives the length of a UTF-8 character, tested from the highest range down;
      // kana start with 0xE3 and take 3 bytes. ASCII and stray continuation bytes count as 1, so
      // the loop still advances.
      std::size_t len = 1;
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0xF0)
        len = 4;
      else if (c >= 0xE0)
        len = 3;
      else if (c >= 0xC0)
        len = 2;
      Token t;
      // substr stops at the end of the text, so a character cut short there gives a shorter token,
      // and the loop ends even if i passes the size.
      t.surface = std::string(text.substr(i, len));
      t.lemma = t.surface;
      t.pos = Pos::other;
      out.push_back(std::move(t));
      i += len;
    }
    return out;
  }
  std::optional<std::string> lemma(std::string_view text) const override {
    auto t = tokenize(text);
    if (t.empty()) return std::nullopt;
    return t.front().lemma;
  }
  // Characters outside the table have no reading and add nothing: 私x gives わたし. Text without any
  // reading, such as 。 alone, gives nullopt.
  std::optional<std::string> reading(std::string_view text) const override {
    std::string joined;
    for (const auto& t : tokenize(text)) joined += t.reading;
    if (joined.empty()) return std::nullopt;
    return joined;
  }
  std::optional<Pos> pos(std::string_view text) const override {
    auto t = tokenize(text);
    if (t.empty()) return std::nullopt;
    return t.front().pos;
  }
  std::vector<std::string> lookup(std::string_view) const override { return {}; }

 private:
  std::map<std::string, Token, std::less<>> table_;
};

// The words the practice tests use, tagged as the analyser tags them.
inline StubProvider sample_provider() {
  using P = tessoru_core::lang::Pos;
  StubProvider p;
  // Inflected pieces carry their dictionary form as lemma, so 食べ can be found as 食べる. The particle
  // は is read わ, as it is spoken.
  p.add("私", P::pron, "私", "わたし")
      .add("学生", P::noun, "学生", "がくせい")
      .add("です", P::aux, "です", "です")
      .add("は", P::particle, "は", "わ")
      .add("が", P::particle, "が", "が")
      .add("も", P::particle, "も", "も")
      .add("を", P::particle, "を", "を")
      .add("に", P::particle, "に", "に")
      .add("で", P::particle, "で", "で")
      .add("の", P::particle, "の", "の")
      .add("毎日", P::noun, "毎日", "まいにち")
      .add("走っ", P::verb, "走る", "はしっ")
      .add("て", P::particle, "て", "て")
      .add("い", P::verb, "居る", "い")
      .add("ます", P::aux, "ます", "ます")
      .add("ケーキ", P::noun, "ケーキ", "けーき")
      .add("食べ", P::verb, "食べる", "たべ")
      .add("た", P::aux, "た", "た")
      .add("昨日", P::noun, "昨日", "きのう")
      .add("本", P::noun, "本", "ほん")
      .add("読み", P::verb, "読む", "よみ")
      .add("。", P::symbol, "。", "");
  return p;
}

}  // namespace tessoru_test
