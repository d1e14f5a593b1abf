#pragma once
// Tokens written by hand in the analyser's format, for the pure word-unit and matcher tests.

#include <initializer_list>
#include <string>

#include "core/lang.h"

namespace tessoru_test {

using tessoru_core::lang::Pos;
using tessoru_core::lang::Token;

// surface, lemma, pronunciation reading, lemma reading, part of speech, tags ("pos1=…", ...).
inline Token tok(std::string surface, std::string lemma, std::string reading,
                 std::string lemma_reading, Pos pos, std::initializer_list<std::string> tags = {}) {
  Token t;
  t.surface = std::move(surface);
  t.lemma = std::move(lemma);
  t.reading = std::move(reading);
  t.lemma_reading = std::move(lemma_reading);
  t.pos = pos;
  t.tags = tags;
  return t;
}

// A few tokens as the UniDic analyser gives them.
inline Token tabe() {
  return tok("食べ", "食べる", "たべ", "たべる", Pos::verb,
             {"cType=下一段-バ行", "cForm=連用形-一般", "pos1=動詞", "pos2=一般"});
}
inline Token te() {
  return tok("て", "て", "て", "て", Pos::particle, {"pos1=助詞", "pos2=接続助詞"});
}
inline Token iru() {
  return tok("いる", "居る", "いる", "いる", Pos::verb,
             {"cType=上一段-ア行", "cForm=終止形-一般", "pos1=動詞", "pos2=非自立可能"});
}
inline Token particle(std::string s, std::string kind, std::string reading = "") {
  std::string r = reading.empty() ? s : reading;
  return tok(s, s, r, s, Pos::particle, {"pos1=助詞", "pos2=" + kind});
}
inline Token noun(std::string s, std::string reading, std::string kind = "普通名詞") {
  return tok(s, s, reading, reading, Pos::noun, {"pos1=名詞", "pos2=" + kind, "pos3=一般"});
}

}  // namespace tessoru_test
