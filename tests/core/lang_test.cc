/*
 * Pins down how UniDic part-of-speech names become the program's own categories, and how a token's
 * tags are looked up. Names are compared whole, and whatever is not recognised falls into the
 * catch-all category. Tags are plain key=value strings searched by exact key.
 */
#include "core/lang.h"

#include <gtest/gtest.h>

using tessoru_core::lang::map_pos;
using tessoru_core::lang::Pos;
using tessoru_core::lang::pos_name;
using tessoru_core::lang::Token;

TEST(Lang, PartOfSpeechFromUniDic) {
  struct Case {
    const char* pos1;
    Pos pos;
    const char* name;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"名詞", Pos::noun, "noun"},
           {"動詞", Pos::verb, "verb"},
           {"形容詞", Pos::adj, "adj"},
           {"形状詞", Pos::adj, "adj"},
           {"副詞", Pos::adv, "adv"},
           {"助詞", Pos::particle, "particle"},
           {"助動詞", Pos::aux, "aux"},
           {"代名詞", Pos::pron, "pron"},
           {"接続詞", Pos::conj, "conj"},
           {"感動詞", Pos::interj, "interj"},
           {"補助記号", Pos::symbol, "symbol"},
           {"記号", Pos::symbol, "symbol"},
           {"空白", Pos::symbol, "symbol"},
           {"接頭辞", Pos::other, "other"},
           {"接尾辞", Pos::other, "other"},
           {"連体詞", Pos::other, "other"},
           {"*", Pos::other, "other"},
           {"", Pos::other, "other"},
           {"名詞,普通名詞", Pos::other, "other"},  // the whole text is compared
       }) {
    EXPECT_EQ(map_pos(c.pos1), c.pos) << c.pos1;
    EXPECT_EQ(pos_name(c.pos), c.name);
  }
  // Fixes the number itself, so inserting or reordering enumerators before this one fails here.
  EXPECT_EQ(static_cast<int>(Pos::symbol), 9);
}

TEST(Lang, TagsAreReadByNameAndEquals) {
  Token t;
  // cTypeX must not answer for cType, an empty value differs from an absent tag, and the first of
  // two equal keys wins.
  t.tags = {"cTypeX=no", "cType=", "cForm=連用形-一般", "cForm=second", "pos1=動詞"};
  EXPECT_EQ(t.tag("cType"), "");
  EXPECT_EQ(t.tag("cForm"), "連用形-一般");
  EXPECT_EQ(t.tag("pos1"), "動詞");
  EXPECT_EQ(t.tag("pos2"), std::nullopt);
  EXPECT_EQ(t.tag("pos"), std::nullopt);
}
