#include "accent/accent_pattern.h"

#include <gtest/gtest.h>

#include "accent/accent_dict.h"
#include "accent_db.h"
#include "fixtures/mini_unidic.h"
#include "lang-ja/japanese_provider.h"

using tessoru::AccentMoraDto;
using tessoru_accent_jp::AccentDict;
using tessoru_lang_ja::JapaneseProvider;

namespace {

const JapaneseProvider& mini() {
  static const JapaneseProvider provider = [] {
    auto made = JapaneseProvider::try_new(tessoru_test::mini_unidic_dir());
    if (!made) throw std::runtime_error(made.error());
    return std::move(*made);
  }();
  return provider;
}

class AccentPattern : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto path = dir_.path() / "accent.db";
    tessoru_test::make_db(
        path, std::string(tessoru_test::kAccentSchema) +
                  "INSERT INTO accent VALUES ('箸', 'はし', 1), ('学校', 'がっこう', 0),"
                  " ('食べる', 'たべる', 2), ('紅茶', 'こうちゃ', 257),"
                  // As UniDic lists 降る: くだる first.
                  " ('降る', 'くだる', 0), ('降る', 'ふる', 1), ('田中', 'たなか', 0),"
                  " ('田中さん', 'たなかさん', 3);");
    dict_ = AccentDict::open(path);
    ASSERT_TRUE(dict_);
  }
  std::vector<AccentMoraDto> pattern(std::string_view text) {
    return tessoru::accent_pattern(text, &mini(), &*dict_);
  }
  tessoru_test::TempDir dir_;
  std::optional<AccentDict> dict_;
};

}  // namespace

namespace tessoru {
void PrintTo(const AccentMoraDto& m, std::ostream* os) {
  *os << m.mora << ":" << (m.high ? (*m.high ? "H" : "L") : "-");
}
}  // namespace tessoru

namespace {

constexpr std::optional<bool> H = true, L = false, U = std::nullopt;

}  // namespace

TEST_F(AccentPattern, MorasOfEachTokenWithItsPitch) {
  using V = std::vector<AccentMoraDto>;
  EXPECT_EQ(pattern("箸"), (V{{"は", H}, {"し", L}}));
  // The pronunciation がっこー differs from the listed reading; the first row's kernel still
  // applies.
  EXPECT_EQ(pattern("学校"), (V{{"が", L}, {"っ", H}, {"こ", H}, {"ー", H}}));
  // An inflected word takes its dictionary form's kernel over the moras of the word with its
  // endings: 食べる ② over たべた, low after the fall.
  EXPECT_EQ(pattern("食べた"), (V{{"た", L}, {"べ", H}, {"た", L}}));
  // 降っ (ふっ) is not listed under 降る: the lemma's reading ふる finds kernel 1, not the first
  // row's くだる ⓪.
  EXPECT_EQ(pattern("降って"), (V{{"ふ", H}, {"っ", L}, {"て", L}}));
  // A word made with a suffix that the dictionary lists as a whole takes the whole's kernel.
  EXPECT_EQ(pattern("田中さん"), (V{{"た", L}, {"な", H}, {"か", H}, {"さ", L}, {"ん", L}}));
  // A word missing from the dictionary: null pitch; a token without reading: nothing.
  EXPECT_EQ(pattern("箸と水"), (V{{"は", H}, {"し", L}, {"と", U}, {"み", U}, {"ず", U}}));
  EXPECT_EQ(pattern("箸。箸"), (V{{"は", H}, {"し", L}, {"は", H}, {"し", L}}));
  EXPECT_EQ(pattern("ｱｲｳ。"), V{});
  // A kernel of 257 clamps to 255 (all high after the first), instead of wrapping to 1.
  EXPECT_EQ(pattern("紅茶"), (V{{"こ", L}, {"ー", H}, {"ちゃ", H}}));
  EXPECT_EQ(pattern(""), V{});
}

TEST_F(AccentPattern, MissingAnalyserOrDictionary) {
  EXPECT_TRUE(tessoru::accent_pattern("箸", nullptr, &*dict_).empty());
  EXPECT_EQ(tessoru::accent_pattern("箸", &mini(), nullptr),
            (std::vector<AccentMoraDto>{{"は", U}, {"し", U}}));
}

TEST_F(AccentPattern, PageRecord) {
  EXPECT_EQ(tessoru_base::json::to_json(pattern("箸")),
            R"([{"mora":"は","high":true},{"mora":"し","high":false}])");
  EXPECT_EQ(tessoru_base::json::to_json(pattern("と")), R"([{"mora":"と","high":null}])");
}

TEST(MoraLen, FromPronunciationsOrCharacters) {
  struct Case {
    const char* text;
    std::size_t without, with;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"きょうは", 4, 3},    // キョー + ワ
           {"学校。", 3, 5},      // ガッコー + 。
           {"ｱｲｳ", 3, 3},         // no pronunciation: the surface
           {"食べました", 5, 5},  // タベ + マシ + タ
           {"東京", 2, 4},        // ト ー キョ ー
           {"", 0, 0},
       }) {
    EXPECT_EQ(tessoru::mora_len(c.text, nullptr), c.without) << c.text;
    EXPECT_EQ(tessoru::mora_len(c.text, &mini()), c.with) << c.text;
  }
}
