#include "core/sentence.h"

#include <gtest/gtest.h>

namespace sentence = tessoru_core::sentence;
using sentence::Sentence;

TEST(Sentence, Splits) {
  struct Case {
    std::string_view text;
    std::vector<Sentence> sentences;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"今日は晴れ。明日は雨！", {{"今日は晴れ。", 0, 0}, {"明日は雨！", 0, 6}}},
           {"「行こう。」と言った。", {{"「行こう。」", 0, 0}, {"と言った。", 0, 6}}},
           {"本当？！", {{"本当？", 0, 0}, {"！", 0, 3}}},
           {"He said \"go.\"' Then", {{"He said \"go.\"'", 0, 0}, {"Then", 0, 15}}},
           {"円周率は3.14です。", {{"円周率は3.14です。", 0, 0}}},
           {"値は１．５と3．7。", {{"値は１．５と3．7。", 0, 0}}},
           {"Mr. Smith is here.", {{"Mr. Smith is here.", 0, 0}}},
           {"I am here. You too.", {{"I am here.", 0, 0}, {"You too.", 0, 11}}},
           {"a b. c", {{"a b. c", 0, 0}}},  // two visible characters before the stop
           {"abc.def", {{"abc.", 0, 0}, {"def", 0, 4}}},
           {"End 3.", {{"End 3.", 0, 0}}},
           {"  abc", {{"abc", 0, 2}}},
           {" \u3000\t\n ", {}},
           {"", {}},
           {"😀。次。", {{"😀。", 0, 0}, {"次。", 0, 2}}},
       }) {
    EXPECT_EQ(sentence::split(c.text), c.sentences) << c.text;
  }
}

TEST(Sentence, LinesAndParagraphs) {
  struct Case {
    std::string_view text;
    std::vector<Sentence> sentences;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"一行目\n二行目", {{"一行目", 0, 0}, {"二行目", 0, 4}}},
           {"一\n\n二", {{"一", 0, 0}, {"二", 1, 3}}},
           {"一\r\n\r\n二", {{"一", 0, 0}, {"二", 1, 5}}},
           {"一\n\r\n二", {{"一", 0, 0}, {"二", 1, 4}}},
           {"一\n\n\n\n二\n\n三", {{"一", 0, 0}, {"二", 1, 5}, {"三", 2, 8}}},
           {"一\n  \n二", {{"一", 0, 0}, {"二", 0, 5}}},  // spaces interrupt the run
           {"\n\n一", {{"一", 1, 2}}},
           {"\n一", {{"一", 0, 1}}},
           {"一\r二", {{"一\r二", 0, 0}}},  // a carriage return alone is a character
           {"一。\n二", {{"一。", 0, 0}, {"二", 0, 3}}},
       }) {
    EXPECT_EQ(sentence::split(c.text), c.sentences) << c.text;
  }
}

TEST(Sentence, Bullets) {
  struct Case {
    std::string_view text;
    std::vector<Sentence> sentences;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"■項目一■項目二", {{"■項目一", 0, 0}, {"■項目二", 0, 4}}},
           {"トム・クルーズ", {{"トム", 0, 0}, {"・クルーズ", 0, 2}}},
           {"一\n\n  ※注意 ●二つ目。三",
            {{"一", 0, 0}, {"※注意", 1, 5}, {"●二つ目。", 1, 9}, {"三", 1, 14}}},
           {"* a * * b", {{"* a", 0, 0}, {"*", 0, 4}, {"* b", 0, 6}}},
       }) {
    EXPECT_EQ(sentence::split(c.text), c.sentences) << c.text;
  }
}
