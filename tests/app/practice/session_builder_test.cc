#include "app/practice/session_builder.h"

#include <gtest/gtest.h>

#include "app/practice/saved_word_pool.h"
#include "app/practice_fixture.h"
#include "core/drill.h"

namespace {

using tessoru::build_pattern_session;
using tessoru::build_session;
using tessoru::fitting_example;
using tessoru::GrammarPoint;
using tessoru_core::clock::Clock;
using tessoru_core::lang::Lang;
using tessoru_core::lang::Pos;
using tessoru_test::GrammarRow;

class SessionBuilder : public tessoru_test::PracticeFixture {
 protected:
  Clock clock_ = Clock::fixed(tessoru_test::kNow);
  std::int64_t today_ = clock_.today();

  std::vector<std::string> lemmas(const std::vector<tessoru_core::vocab::VocabItem>& words) {
    std::vector<std::string> out;
    for (const auto& w : words) out.push_back(w.lemma);
    return out;
  }
  std::vector<std::string> patterns(const tessoru::DrillSession& s) {
    std::vector<std::string> out;
    for (const auto& d : s.drills()) out.push_back(d.pattern);
    return out;
  }
  // The pool's pages agree with the whole pool read at once, for every start and length.
  void expect_pages_agree() {
    const auto whole = lemmas(tessoru::saved_words_pool(store(), today_, clock_));
    const std::size_t n = whole.size();
    for (std::uint64_t start = 0; start <= n + 1; ++start) {
      for (std::size_t count = 0; count <= n + 1; ++count) {
        std::vector<std::string> want;
        for (std::size_t i = 0; n > 0 && i < std::min(count, n); ++i)
          want.push_back(whole[(start + i) % n]);
        EXPECT_EQ(lemmas(tessoru::saved_words_from(store(), today_, start, count, clock_)), want)
            << "start " << start << " count " << count;
      }
    }
  }
  static GrammarRow point(std::string level, std::string name, std::string example) {
    std::string meaning = "意思" + name + ";其他";
    return {std::move(level), std::move(name), std::move(meaning), "用法", std::move(example)};
  }
};

TEST_F(SessionBuilder, SavedWordPool) {
  // No word in review and none due: every Japanese word, newest first.
  word("一", today_ + 3, 0, false);
  word("二", today_ + 3, 0, false);
  word("英", today_ - 1, 0, true, Lang::en);
  EXPECT_EQ(lemmas(tessoru::saved_words_pool(store(), today_, clock_)),
            (std::vector<std::string>{"二", "一"}));
  expect_pages_agree();

  // In review, none due: by due day, then interval.
  word("五二", today_ + 5, 2);
  word("三六", today_ + 3, 6);
  word("三一", today_ + 3, 1);
  EXPECT_EQ(lemmas(tessoru::saved_words_pool(store(), today_, clock_)),
            (std::vector<std::string>{"三一", "三六", "五二"}));
  expect_pages_agree();
  // Seed 7 over three words picks position 1.
  EXPECT_EQ(tessoru::pick_vocab_word(store(), today_, 7, clock_)->lemma, "三六");

  // Words due now come first and alone, in due order.
  word("今日", today_, 9);
  word("昨日", today_ - 1, 9);
  EXPECT_EQ(lemmas(tessoru::saved_words_pool(store(), today_, clock_)),
            (std::vector<std::string>{"昨日", "今日"}));
  expect_pages_agree();

  EXPECT_TRUE(tessoru::saved_words_pool(nullptr, today_).empty());
  EXPECT_FALSE(tessoru::pick_vocab_word(nullptr, today_, 0));
  EXPECT_TRUE(tessoru::saved_words_from(nullptr, today_, 0, 3).empty());
}

TEST_F(SessionBuilder, FittingExample) {
  auto p = provider_;
  p.add("下さい", Pos::verb, "下さる", "ください");
  struct Case {
    GrammarPoint point;
    bool with_provider;
    std::optional<std::string> example;
  };
  const std::vector<Case> cases{
      // Not a tilde pattern: its own example, unchecked; none when empty.
      {{"N5", "N1はN2です", "m", "u", "本"}, true, "本"},
      {{"N5", "N1はN2です", "m", "u", ""}, true, std::nullopt},
      // The example holds the marker.
      {{"N5", "〜ている", "m", "u", "毎日走っている"}, true, "毎日走っている"},
      // It does not: the first listed sentence of 例文 that fits, after the clean-up.
      {{"N5", "〜ている",
        "表示进行;例文 【注】毎日走る。×毎日 走っている！他/例文 本を読んでいる。", "u",
        "私は学生です"},
       true,
       "毎日走っている！"},
      // Nothing fits: dropped, even though the point has an example.
      {{"N5", "〜ている", "例文 毎日走る。", "u", "私は学生です"}, true, std::nullopt},
      // Without an analyser the example is taken unchecked.
      {{"N5", "〜ている", "m", "u", "私は学生です"}, false, "私は学生です"},
      // A marker of three or more characters ending in hiragana also fits without its last one.
      {{"N4", "〜てしまう", "m", "u", "ケーキを食べてしまった"}, true, "ケーキを食べてしまった"},
      // Through the readings: ください is in the kana of 下さい.
      {{"N5", "〜ください", "m", "u", "本を下さい"}, true, "本を下さい"},
      // Either alternative may fit.
      {{"N5", "〜ている／〜てある", "m", "u", "ケーキを食べてある"}, true, "ケーキを食べてある"},
      // Short listed sentences (fewer than 4 characters) are not candidates.
      {{"N5", "〜も", "例文 私も。本も読みます。", "u", ""}, true, "本も読みます。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fitting_example(c.point, c.with_provider ? &p : nullptr), c.example)
        << c.point.point << " / " << c.point.example;
  }
}

TEST_F(SessionBuilder, RotationAndPracticeOrder) {
  auto dict = grammar_of({point("N5", "P1", "私は学生です"), point("N5", "P2", "本"),
                          point("N5", "P3", "毎日"), point("N4", "Q1", "本")},
                         "three");
  ASSERT_TRUE(dict);
  // Counter 7 over three points starts at P2 (7 mod 3 = 1).
  auto built = build_session(store(), &provider_, dict.get(), today_, 7, clock_);
  EXPECT_EQ(patterns(built.session), (std::vector<std::string>{"N5 · P2", "N5 · P3", "N5 · P1"}));
  EXPECT_EQ(built.session.production()->structure, "P2");
  EXPECT_EQ(built.session.drills()[0].cue, "意思:意思P2");
  EXPECT_EQ(built.session.drills()[2].candidates.size(), 3u);
  EXPECT_TRUE(built.words.empty());

  // Never practised first, then the weakest success rate: P1 1 of 4, P2 3 of 4 on this device
  // and another.
  for (int i = 0; i < 4; ++i)
    store()->record_practice(tessoru_core::drill::practice_key("N5 · P1"), i == 0, 10);
  for (int i = 0; i < 2; ++i)
    store()->record_practice(tessoru_core::drill::practice_key("N5 · P2"), true, 10);
  store()->apply_remote_practice("other",
                                 {tessoru_core::drill::practice_key("N5 · P2"), 2, 1, 20, 20});
  built = build_session(store(), &provider_, dict.get(), today_, 0, clock_);
  EXPECT_EQ(patterns(built.session), (std::vector<std::string>{"N5 · P3", "N5 · P1", "N5 · P2"}));

  // The level preference; without an analyser there are no candidates.
  ASSERT_TRUE(store()->set_pref("jlpt_level", "n4"));
  built = build_session(store(), nullptr, dict.get(), today_, 0, clock_);
  EXPECT_EQ(patterns(built.session), (std::vector<std::string>{"N4 · Q1"}));
  EXPECT_TRUE(built.session.drills()[0].candidates.empty());
}

TEST_F(SessionBuilder, FiveDrillsAtMostAndTheSavedWord) {
  std::vector<GrammarRow> rows;
  for (int i = 1; i <= 7; ++i) rows.push_back(point("N5", "P" + std::to_string(i), "本"));
  rows.push_back(point("N5", "〜本", "本"));
  auto dict = grammar_of(rows, "seven");
  ASSERT_TRUE(dict);
  const auto clip = store()->save_clip_at("毎日本を読む。", Lang::ja, "查", today_, std::nullopt);
  ASSERT_TRUE(clip);
  word("本", today_, 1, true, Lang::ja, clip);

  auto built = build_session(store(), &provider_, dict.get(), today_, 7, clock_);
  EXPECT_EQ(built.session.drills().size(), 5u);
  EXPECT_EQ(built.session.drills()[0].pattern, "N5 · 〜本");
  const auto& prompt = *built.session.production();
  EXPECT_EQ(prompt.structure, "〜本");
  EXPECT_EQ(prompt.instruction, "用『〜本』说一件你自己的事 —— 用上你收藏的『本』(よみ・释义)");
  EXPECT_EQ(prompt.must_include, (std::vector<std::string>{"本"})) << "the term is not added twice";
  ASSERT_TRUE(prompt.reference);
  EXPECT_EQ(prompt.reference->text, "毎日本を読む。");
  EXPECT_EQ(lemmas(built.words), (std::vector<std::string>{"本"}));
}

TEST_F(SessionBuilder, FallbackWithoutUsableLibrary) {
  auto check = [](const tessoru::BuiltSession& b) {
    EXPECT_TRUE(b.session.drills().empty());
    ASSERT_TRUE(b.session.production());
    EXPECT_EQ(b.session.production()->structure, "练习暂不可用");
    EXPECT_TRUE(b.session.production()->must_include.empty());
    EXPECT_TRUE(b.words.empty());
  };
  word("本", today_, 1);
  check(build_session(store(), &provider_, nullptr, today_, 0, clock_));
  auto dict = grammar_of({point("N5", "〜ている", "私は学生です")}, "unusable");
  check(build_session(store(), &provider_, dict.get(), today_, 0, clock_));
  check(build_session(nullptr, nullptr, nullptr, today_, 0));
}

TEST_F(SessionBuilder, PatternSession) {
  const GrammarPoint p{"N5", "〜ている", "表示进行;例文 本を読んでいる。", "u", "毎日走っている"};
  // The learner's sentence, then the fitting example.
  auto two = build_pattern_session(p, "  私は学生です ", store(), &provider_, today_, clock_);
  ASSERT_EQ(two.session.drills().size(), 2u);
  EXPECT_EQ(two.session.drills()[0].expected, "私は学生です");
  EXPECT_EQ(two.session.drills()[1].expected, "毎日走っている");
  EXPECT_EQ(two.session.drills()[0].cue, "意思:表示进行");
  EXPECT_EQ(two.session.production()->must_include, (std::vector<std::string>{"ている"}));
  EXPECT_TRUE(two.reviews.empty());

  // A sentence equal to the example after trimming gives one drill; no sentence and no fitting
  // example gives only the production step.
  EXPECT_EQ(build_pattern_session(p, " 毎日走っている\n", store(), &provider_, today_, clock_)
                .session.drills()
                .size(),
            1u);
  const GrammarPoint none{"N5", "〜ている", "m", "u", "私は学生です"};
  auto bare = build_pattern_session(none, "", store(), &provider_, today_, clock_);
  EXPECT_TRUE(bare.session.drills().empty());
  EXPECT_TRUE(bare.session.production());

  // The first pool word becomes a pending review when it is in review and due.
  const auto id = word("本", today_ - 1, 1);
  word("先", today_ + 4, 1);
  auto with_word = build_pattern_session(p, "", store(), &provider_, today_, clock_);
  ASSERT_EQ(with_word.reviews.size(), 1u);
  EXPECT_EQ(with_word.reviews[0].word_id, id);
  EXPECT_EQ(with_word.session.production()->must_include,
            (std::vector<std::string>{"ている", "本"}));
  ASSERT_TRUE(store()->set_vocab_learning(id, false));
  EXPECT_TRUE(build_pattern_session(p, "", store(), &provider_, today_, clock_).reviews.empty());
}

}  // namespace
