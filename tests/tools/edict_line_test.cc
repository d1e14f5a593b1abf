// The EDICT line reader over real-shaped lines of both layouts.

#include "tessoru-dicts/edict_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessoru-dicts/edict_codes.h"

namespace {

using tessoru_dicts::EdictEntry;
using tessoru_dicts::EdictSkip;
using tessoru_dicts::parse_edict_line;

struct Case {
  const char* line;
  EdictEntry want;
};

TEST(EdictLine, ReadsFormsMarksPartsOfSpeechAndSenses) {
  const std::vector<Case> cases = {
      // Numbered senses; unnumbered glosses join the sense before them; (P) marks it common.
      {"食べる [たべる] /(v1,vt) (1) to eat/(v1,vt) (2) to live on (e.g. a salary)/to live off/"
       "(P)/",
       {{"食べる"},
        {"たべる"},
        true,
        {"一段动词", "他动词"},
        "to eat",
        {"to eat", "to live on (e.g. a salary); to live off"}}},
      // Tags after the sense number go; a gloss's own brackets stay.
      {"猫 [ねこ] /(n) (1) cat (esp. the domestic cat, Felis catus)/(n) (2) (uk) (col) bottom/(P)/",
       {{"猫"},
        {"ねこ"},
        true,
        {"名词"},
        "cat (esp. the domestic cat, Felis catus)",
        {"cat (esp. the domestic cat, Felis catus)", "bottom"}}},
      // No numbers: one sense; the kana headword is its own reading.
      {"ヽ /(unc) repetition mark in katakana/",
       {{},
        {"ヽ"},
        false,
        {"未分类"},
        "repetition mark in katakana",
        {"repetition mark in katakana"}}},
      // EDICT2: several written forms and readings with their marks, a dialect, EntL dropped.
      {"有難う;有り難う(iK) [ありがとう(P);ありがと] /(int) (ksb:) thank you/thanks/EntL1225660X/",
       {{"有難う", "有り難う"},
        {"ありがとう", "ありがと"},
        true,
        {"感叹词"},
        "thank you",
        {"thank you; thanks"}}},
      // An unknown code beside known ones is dropped; a lone unknown word is gloss text; the
      // field tag in braces goes.
      {"橋 [きょう] /(n,adj-no,zz-new) {anat} pons/(a) bridge-like part/",
       {{"橋"}, {"きょう"}, false, {"名词", "带の名词"}, "pons", {"pons; (a) bridge-like part"}}},
      // Several codes of one label give it once; a reading's restriction is dropped.
      {"行く;逝く [いく;ゆく(行く)] /(v5k-s,vi) (1) to go/(v5k-s,vi,aux-v) (2) to proceed/",
       {{"行く", "逝く"},
        {"いく", "ゆく"},
        false,
        {"五段动词", "自动词", "助动词"},
        "to go",
        {"to go", "to proceed"}}},
  };
  for (const auto& c : cases) {
    const auto got = parse_edict_line(c.line);
    ASSERT_TRUE(got) << c.line << ": " << got.error().why;
    EXPECT_EQ(got->written, c.want.written) << c.line;
    EXPECT_EQ(got->readings, c.want.readings) << c.line;
    EXPECT_EQ(got->common, c.want.common) << c.line;
    EXPECT_EQ(got->pos, c.want.pos) << c.line;
    EXPECT_EQ(got->brief, c.want.brief) << c.line;
    EXPECT_EQ(got->senses, c.want.senses) << c.line;
  }
}

TEST(EdictLine, TellsTheHeaderBlankAndBrokenLinesApart) {
  using Kind = EdictSkip::Kind;
  const std::vector<std::pair<const char*, Kind>> cases = {
      {"\u3000\uFF1F\uFF1F\uFF1F /EDICT, EDICT_SUB(P), EDICT2 Japanese-English Electronic "
       "Dictionary Files/",
       Kind::header},
      {"", Kind::blank},
      {"  \r", Kind::blank},
      {"４° [しど] /", Kind::broken},              // no gloss at all
      {"雨 [あめ] /(n) rain", Kind::broken},       // not closed by /
      {"雨 [あめ /(n) rain/", Kind::broken},       // reading not closed
      {"雨 あめ /(n) rain/", Kind::broken},        // a space in the headword
      {"雨", Kind::broken},                        // no glosses
      {"雨;;飴 [あめ] /(n) rain/", Kind::broken},  // an empty form
      {"雨 [あめ] /(n)/(P)/", Kind::broken},       // codes but no gloss
  };
  for (const auto& [line, kind] : cases) {
    const auto got = parse_edict_line(line);
    ASSERT_FALSE(got) << line;
    EXPECT_EQ(got.error().kind, kind) << line;
  }
}

TEST(EdictCodes, LabelsCoverThePartOfSpeechTable) {
  using tessoru_dicts::pos_label;
  // Every code the look-up's part-of-speech table can match has a label that it searches for.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"n", "名词"},        {"n-t", "名词"},     {"v5r", "五段动词"}, {"v5k-s", "五段动词"},
      {"v1", "一段动词"},   {"vs", "サ变动词"},  {"vk", "カ变动词"},  {"vt", "他动词"},
      {"vi", "自动词"},     {"v4r", "古典动词"}, {"adj-i", "形容词"}, {"adj-na", "形容词"},
      {"adj-pn", "连体词"}, {"adv", "副词"},     {"adv-to", "副词"},  {"prt", "助词"},
      {"aux-v", "助动词"},  {"cop", "系词"},     {"pn", "代词"},      {"conj", "接续词"},
      {"int", "感叹词"},
  };
  for (const auto& [code, label] : cases) {
    ASSERT_TRUE(pos_label(code)) << code;
    EXPECT_NE(pos_label(code)->find(label), std::string_view::npos) << code;
  }
  EXPECT_FALSE(pos_label("uk"));
  EXPECT_FALSE(pos_label("zz-new"));
  EXPECT_TRUE(tessoru_dicts::is_tag("uk"));
  EXPECT_TRUE(tessoru_dicts::is_tag("ksb:"));
}

}  // namespace
