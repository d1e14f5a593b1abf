/*
 * Tests the Japanese analyser over a small UniDic fixture: tokens and the readings and lemmas
 * drawn from them, phrase-boundary predicates, use from several threads, and release of dictionary
 * memory. The text tests share one provider from mini(), built on first use, and the page tests
 * build their own because they release its pages. Those page tests measure resident memory through
 * /proc/self/smaps, so they depend on Linux.
 */
#include "lang-ja/japanese_provider.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "fixtures/mini_unidic.h"

using tessoru_lang_ja::JapaneseProvider;
using tessoru_lang_ja::Pos;
using tessoru_lang_ja::Token;

namespace {

// Built once, on the first call, and C++ makes that initialisation thread-safe. It throws on
// failure because gtest's ASSERT macros cannot be used in a function that returns a value; the
// exception then fails the calling test.
const JapaneseProvider& mini() {
  static const JapaneseProvider provider = [] {
    auto made = JapaneseProvider::try_new(tessoru_test::mini_unidic_dir());
    if (!made) throw std::runtime_error(made.error());
    return std::move(*made);
  }();
  return provider;
}

std::vector<std::string> surfaces(const std::vector<Token>& tokens) {
  std::vector<std::string> out;
  for (const auto& t : tokens) out.push_back(t.surface);
  return out;
}

}  // namespace

TEST(JapaneseProvider, TokensOfTheEdgeList) {
  struct Case {
    std::string text;
    Token token;  // the first token
  };
  // The third field of a token is the surface as pronounced, the fourth its lemma in written kana.
  // So は has わ and は, and 食べ has たべ and たべる. Symbols leave both empty.
  const Case cases[] = {
      {"学校",
       {"学校",
        "学校",
        "がっこー",
        "がっこう",
        {"pos1=名詞", "pos2=普通名詞", "pos3=一般"},
        Pos::noun}},
      {"食べた",
       {"食べ",
        "食べる",
        "たべ",
        "たべる",
        {"cType=下一段-バ行", "cForm=連用形-一般", "pos1=動詞", "pos2=一般"},
        Pos::verb}},
      {"テレビ",
       {"テレビ",
        "テレビ",
        "てれび",
        "てれび",
        {"pos1=名詞", "pos2=普通名詞", "pos3=一般"},
        Pos::noun}},
      {"。", {"。", "。", "", "", {"pos1=補助記号", "pos2=句点"}, Pos::symbol}},
      {"は", {"は", "は", "わ", "は", {"pos1=助詞", "pos2=係助詞"}, Pos::particle}},
      {"お", {"お", "お", "お", "お", {"pos1=接頭辞"}, Pos::other}},
      {"この", {"この", "この", "この", "この", {"pos1=連体詞"}, Pos::other}},
      {"静か", {"静か", "静か", "しずか", "しずか", {"pos1=形状詞", "pos2=一般"}, Pos::adj}},
      {"あなた", {"あなた", "あなた", "あなた", "あなた", {"pos1=代名詞"}, Pos::pron}},
      // An unknown word has six columns: no reading, lemma and lemma reading fall back.
      {"ｱｲｳ", {"ｱｲｳ", "ｱｲｳ", "", "", {"pos1=名詞", "pos2=普通名詞", "pos3=一般"}, Pos::noun}},
  };
  for (const auto& c : cases) {
    const auto tokens = mini().tokenize(c.text);
    ASSERT_FALSE(tokens.empty()) << c.text;
    EXPECT_EQ(tokens.front(), c.token) << c.text;
  }
  EXPECT_EQ(surfaces(mini().tokenize("食べた")), (std::vector<std::string>{"食べ", "た"}));
  EXPECT_EQ(surfaces(mini().tokenize("食べました。")),
            (std::vector<std::string>{"食べ", "まし", "た", "。"}));
  // tag finds a value by the name before the = in the token's feature list.
  EXPECT_EQ(mini().tokenize("食べた")[0].tag("cForm"), "連用形-一般");
}

TEST(JapaneseProvider, TextOperations) {
  const auto& p = mini();
  EXPECT_TRUE(p.tokenize("").empty());
  EXPECT_EQ(p.lemma(""), std::nullopt);
  EXPECT_EQ(p.reading(""), std::nullopt);
  EXPECT_EQ(p.pos(""), std::nullopt);
  EXPECT_EQ(p.kana_orthographic(""), "");
  EXPECT_TRUE(p.kana_tokens("").empty());

  EXPECT_EQ(p.lang(), tessoru_lang_ja::Lang::ja);
  // The lemma is that of the first token, 食べ; the auxiliaries after it do not count.
  EXPECT_EQ(p.lemma("食べました"), "食べる");
  // Joins the pronunciations of the tokens, so the particle は contributes わ and 学生 contributes
  // がくせー.
  EXPECT_EQ(p.reading("私は学生です"), "わたくしわがくせーです");
  EXPECT_EQ(p.reading("。"), std::nullopt);  // only tokens without reading
  EXPECT_EQ(p.pos("ああ"), Pos::interj);
  EXPECT_EQ(p.pos("そして"), Pos::conj);
  // Empty even for a word the analyser knows: it splits text but supplies no dictionary entries.
  EXPECT_TRUE(p.lookup("学校").empty());

  using KanaPairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(p.kana_tokens("学校で食べた"),
            (KanaPairs{{"学校", "がっこう"}, {"で", "で"}, {"食べ", "たべ"}, {"た", "た"}}));
  EXPECT_EQ(p.kana_orthographic("テレビを見る"), "てれびをみる");
  // The pronunciation of は is わ, its written kana stays は.
  EXPECT_EQ(p.kana_orthographic("東京は"), "とうきょうは");

  using Prons = std::vector<std::pair<std::string, std::optional<std::string>>>;
  // A token without a pronunciation keeps its place with an empty value, so the list stays aligned
  // with the tokens.
  EXPECT_EQ(p.readings_katakana("きょうは。"),
            (Prons{{"きょう", "キョー"}, {"は", "ワ"}, {"。", std::nullopt}}));
  EXPECT_EQ(p.readings_katakana("ｱｲｳ"), (Prons{{"ｱｲｳ", std::nullopt}}));
}

TEST(JapaneseProvider, PhrasePredicates) {
  const auto& p = mini();
  struct Tail {
    const char* text;
    bool dangling;
  };
  // The end of the text decides: 食べまし ends in the continuative まし and is left hanging, while 食べた
  // ends in the terminal た and is complete.
  for (const Tail& c : std::initializer_list<Tail>{
           {"読み", true},         // continuative verb
           {"読む", false},        // terminal verb
           {"東京ですね", false},  // sentence-final particle
           {"雨が", true},         // case particle
           {"行けば", true},       // conjunctive particle
           {"ゆっくり", true},     // adverb
           {"そして", true},       // conjunction
           {"食べまし", true},     // continuative auxiliary
           {"食べた", false},      // terminal auxiliary
           {"静かな", false},      // attributive auxiliary
           {"学校", false},
           {"", false},
       })
    EXPECT_EQ(p.dangling_tail(c.text), c.dangling) << c.text;

  struct Pair {
    const char* previous;
    const char* next;
    bool continues;
  };
  // Both sides matter: the previous text has to end in a noun and the next has to start with a
  // fitting particle. 本を読む fails on the first condition, ですね on the second.
  for (const Pair& c : std::initializer_list<Pair>{
           {"東京", "から来た", true},
           {"東京", "ですね", false},
           {"私", "は学生です", false},  // a pronoun, not a noun
           {"本を読む", "から", false},
           {"駅", "まで歩く", true},
           {"紅茶", "より", true},
           {"東京", "", false},
           {"", "から", false},
       })
    EXPECT_EQ(p.phrase_continues(c.previous, c.next), c.continues) << c.previous << "|" << c.next;

  EXPECT_TRUE(p.continuation_head("から来た"));
  // Looser than phrase_continues, which rejects ですね after 東京: here the head is judged without
  // regard to what came before.
  EXPECT_TRUE(p.continuation_head("ですね"));
  EXPECT_FALSE(p.continuation_head("東京"));
  EXPECT_FALSE(p.continuation_head(""));
}

TEST(JapaneseProvider, MissingDictionaryIsAnError) {
  auto made = JapaneseProvider::try_new("/nonexistent/unidic");
  ASSERT_FALSE(made);
  // The message has to name the directory, so that a user can tell which path was wrong.
  EXPECT_NE(made.error().find("/nonexistent/unidic"), std::string::npos) << made.error();
}

TEST(JapaneseProvider, ConcurrentTokenizingMatchesSerial) {
  const auto& p = mini();
  const std::vector<std::string> texts = {"学校で勉強します。", "東京から来た", "雨が降っている",
                                          "コーヒーより紅茶", "ｱｲｳ abc"};
  std::vector<std::vector<Token>> expected;
  // The reference results are computed before any thread starts, so they come from purely serial
  // use.
  for (const auto& t : texts) expected.push_back(p.tokenize(t));

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 300; ++round) {
        // Offsetting by the thread number spreads the threads over different texts in the same
        // round, so parser state shared between them would show up as a mismatch.
        const std::size_t k = static_cast<std::size_t>(round + i) % texts.size();
        if (p.tokenize(texts[k]) != expected[k]) ++mismatches;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// The callback tokenizes while the outer parse is still walking its morphemes. If both used the
// same working state, the inner call would overwrite the outer one and で would be lost or garbled.
// 東京から has two tokens, hence the 2 in both results.
TEST(JapaneseProvider, NestedParseOnOneThread) {
  const auto& p = mini();
  std::vector<std::string> inner;
  p.each_morpheme("学校で", [&](std::string_view surface, const tessoru_lang_ja::Features&) {
    inner.push_back(std::string(surface) + ":" + std::to_string(p.tokenize("東京から").size()));
  });
  EXPECT_EQ(inner, (std::vector<std::string>{"学校:2", "で:2"}));
}

namespace {

// Resident kilobytes of this process's mappings of files in `dir`, from /proc/self/smaps.
long resident_kb_of(const std::filesystem::path& dir) {
  // The kernel lists resolved paths, so symbolic links must be resolved first. The trailing slash
  // stops a sibling directory whose name merely begins the same way from matching.
  const std::string prefix = std::filesystem::weakly_canonical(dir).string() + "/";
  std::ifstream smaps("/proc/self/smaps");
  long total = 0;
  // Says whether the current mapping belongs to the directory, and holds for the field lines until
  // the next header.
  bool inside = false;
  // A leading hex digit is not enough to spot a header, since field names such as Anonymous also
  // start with one. The dash of the address range, ahead of the first space, settles it.
  for (std::string line; std::getline(smaps, line);) {
    // A mapping's header starts with its address range; its fields follow with names.
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        line.find('-') < line.find(' '))
      inside = line.find(prefix) != std::string::npos;
    else if (inside && line.starts_with("Rss:"))
      total += std::stol(line.substr(4));
  }
  return total;
}

}  // namespace

TEST(JapaneseProvider, ReleasedDictionaryPagesComeBackOnUse) {
  auto made = JapaneseProvider::try_new(tessoru_test::mini_unidic_dir());
  ASSERT_TRUE(made);
  const auto before = surfaces(made->tokenize("私は学校で食べました"));
  // Without this the zero expected after the release would prove nothing.
  ASSERT_GT(resident_kb_of(tessoru_test::mini_unidic_dir()), 0);
  made->release_pages();
  EXPECT_EQ(resident_kb_of(tessoru_test::mini_unidic_dir()), 0);
  // Releasing drops the pages from memory but keeps the mapping, so the next access reads them
  // back from the file.
  EXPECT_EQ(surfaces(made->tokenize("私は学校で食べました")), before);
  EXPECT_EQ(made->pos("食べました"), Pos::verb);
}

TEST(JapaneseProvider, PagesHeldAtAMarkStayWhenTheRestIsReleased) {
  auto made = JapaneseProvider::try_new(tessoru_test::mini_unidic_dir());
  ASSERT_TRUE(made);
  const auto dir = tessoru_test::mini_unidic_dir();
  // Pages held at the mark stay.
  (void)made->tokenize("私は学校で食べました");
  const long held = resident_kb_of(dir);
  ASSERT_GT(held, 0);
  // The mark is taken at the moment of release, so it covers everything resident and nothing may
  // go.
  made->release_pages(made->held_pages());
  EXPECT_EQ(resident_kb_of(dir), held);
  // Pages taken after a mark that held none go.
  made->release_pages();
  ASSERT_EQ(resident_kb_of(dir), 0);
  // A mark taken while nothing is resident protects nothing, so the pages that the next call
  // brings in are released again.
  const auto none = made->held_pages();
  EXPECT_EQ(made->pos("食べました"), Pos::verb);
  ASSERT_GT(resident_kb_of(dir), 0);
  made->release_pages(none);
  EXPECT_EQ(resident_kb_of(dir), 0);
  // The provider must remain usable after a release against a mark as well.
  EXPECT_EQ(made->pos("食べました"), Pos::verb);
}
