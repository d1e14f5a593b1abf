/*
 * Starts sessions against a SQLite store and a fake chat service, and checks where the drills come
 * from: model-written sentences, the saved words' own sentences, or grammar. The drill_source
 * preference chooses the source, and a source that yields nothing falls back to another or to a
 * bare production step. The session_rotation counter decides which saved word comes first, and
 * each start moves it on by one, so consecutive starts in a test see consecutive seeds. Results
 * are read from the returned step, from the session and reviews held in the state, and from the
 * stored snapshot.
 */
#include "app/practice/session_start.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/model_state_fixture.h"
#include "app/practice/practice_record.h"
#include "app/state/app_state.h"
#include "fakes/chat_completions_fake.h"
#include "fixtures/mini_unidic.h"
#include "lang-ja/shared.h"
#include "model-deepseek/deepseek_client.h"
#include "store/sqlite_store.h"

namespace fs = std::filesystem;
using tessoru_core::clock::Clock;
using tessoru_core::lang::Lang;
using tessoru_fakes::ChatCompletionsFake;

namespace tessoru {
namespace {

constexpr std::int64_t kNow = 1'760'000'000;
constexpr const char* kGrammarFallback = "练习暂不可用";  // the grammar builder without its library

std::string pairs_json(const std::vector<std::pair<std::string, std::string>>& pairs) {
  nlohmann::json arr = nlohmann::json::array();
  for (const auto& [w, s] : pairs) arr.push_back({{"word", w}, {"sentence", s}});
  return arr.dump();
}

// The key handed to the base class is the one the cloud test expects back in the authorization
// header.
class SessionStart : public tessoru_test::ModelStateTest {
 protected:
  SessionStart() : ModelStateTest("start", "sk-start-test") {}

  tessoru_store::SqliteStore& store() { return *state_.store; }
  // The clip is saved first because the word refers to it through source_id; without a sentence
  // the word has no source. A failed add marks the test as failed and returns 0.
  std::int64_t save(const std::string& lemma, std::optional<std::string> sentence = std::nullopt,
                    std::string gloss = "") {
    std::optional<std::int64_t> clip;
    if (sentence)
      clip = store().save_clip_at(*sentence, Lang::ja, "test", clock_.today(), std::nullopt);
    auto id = store().add({.lemma = lemma, .gloss = gloss, .source_id = clip}, clock_.today());
    EXPECT_TRUE(id);
    return id.value_or(0);
  }
  StepDto start() { return start_session(state_, ask_deepseek, clock_); }
  // Takes the second message of the recorded request body. Asking for a request that was not made
  // throws instead of returning an empty prompt.
  std::string user_prompt(std::size_t i = 0) {
    return nlohmann::json::parse(fake_.requests().at(i).body)["messages"][1]["content"];
  }
  // Copies the patterns inside the callback, so no reference to the session is used after it ends.
  // No session gives an empty list.
  std::vector<std::string> drill_patterns() {
    return state_.session.with_or(std::vector<std::string>(), [](auto& s) {
      std::vector<std::string> out;
      if (s) {
        for (const auto& d : s->drills()) out.push_back(d.pattern);
      }
      return out;
    });
  }
  // Keeps list order and repeats, so a comparison also catches a word that is queued twice.
  std::vector<std::int64_t> review_ids() {
    return state_.session_reviews.with_or(std::vector<std::int64_t>(), [](auto& list) {
      std::vector<std::int64_t> out;
      for (const auto& r : list) out.push_back(r.word_id);
      return out;
    });
  }

  Clock clock_ = Clock::fixed(kNow);
};

TEST(Rotation, ReadsDecimalTextWithOneOptionalPlus) {
  // Text that is not entirely a number counts as 0, including a space on either side, a minus or a
  // second plus. The largest 64-bit value is still read, and one above it gives 0 instead of
  // wrapping or stopping at the maximum.
  const std::vector<std::pair<std::optional<std::string_view>, std::uint64_t>> cases = {
      {std::nullopt, 0},
      {"", 0},
      {"abc", 0},
      {"-1", 0},
      {"+", 0},
      {"++7", 0},
      {"+7", 7},
      {"42", 42},
      {" 4", 0},
      {"4 ", 0},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", 0},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(parse_rotation(text), want) << text.value_or("(none)");
}

TEST_F(SessionStart, TheCounterIsReadAndWrittenBackOneHigher) {
  // Unreadable text counts as 0 and is therefore written back as 1. The plus of +7 is not kept:
  // the next value is a plain 8.
  for (const auto& [stored, written] : std::vector<std::pair<const char*, const char*>>{
           {"abc", "1"}, {"-1", "1"}, {"+7", "8"}, {"41", "42"}}) {
    ASSERT_TRUE(store().set_pref("session_rotation", stored));
    start();
    EXPECT_EQ(store().get_pref("session_rotation"), written) << stored;
  }
  ASSERT_TRUE(store().delete_pref("session_rotation"));
  // The seed is the value before the increase, so a missing preference gives 0 first and then 1.
  EXPECT_EQ(next_seed(state_), 0u);
  EXPECT_EQ(next_seed(state_), 1u);

  state_.store.reset();
  // Without a store the counter in the state takes over, starting from its own 0 and not from the
  // stored value. Two seeds and one start use 0, 1 and 2, which leaves 3.
  EXPECT_EQ(next_seed(state_), 0u);
  EXPECT_EQ(next_seed(state_), 1u);
  EXPECT_EQ(start().structure, kGrammarFallback);
  EXPECT_EQ(state_.rotation_counter.load(), 3u);
}

TEST_F(SessionStart, CloudSentencesAreAskedForOnceAndThenComeFromTheCache) {
  const std::vector<std::string> words = {"本", "水", "茶", "雨", "山", "駅"};
  // Only 本 has a gloss, and the prompt shows just the part before its semicolon. The other words
  // appear with empty brackets.
  for (const auto& w : words) save(w, std::nullopt, w == "本" ? "书;书本" : "");
  ASSERT_TRUE(store().set_pref("drill_source", "vocab-cloud"));
  // Stored in lower case, while the prompt names the level as N4.
  ASSERT_TRUE(store().set_pref("jlpt_level", "n4"));
  // The array arrives inside a Markdown code fence, which has to come off before the JSON can be
  // read.
  fake_.then(ChatCompletionsFake::content("```json\n" +
                                          pairs_json({{"本", "本を読む。"},
                                                      {"水", "水を飲んでいる。"},
                                                      {"茶", "お茶を飲みたい。"},
                                                      {"雨", "雨が降っている。"},
                                                      {"山", "高い山ですね。"},
                                                      {"駅", "駅まで歩く。"}}) +
                                          "\n```"));

  const StepDto first = start();
  ASSERT_EQ(fake_.request_count(), 1u);
  EXPECT_EQ(fake_.requests()[0].authorization, "Bearer sk-start-test");
  EXPECT_EQ(user_prompt(),
            "为 JLPT N4 学习者,用下面每个词各造 1 "
            "句简短、自然、适合朗读跟读的日语例句。每句必须真的用到该词。"
            "词:本(书)、水()、茶()、雨()、山()、駅()。只输出 "
            "JSON:[{\"word\":\"该词\",\"sentence\":\"例句\"}],约 6 项。");
  EXPECT_EQ(first.kind, "mechanical");
  EXPECT_EQ(first.total, 6u);  // five drills and the production step
  EXPECT_EQ(first.pattern, "收藏词 · 本");
  EXPECT_EQ(first.cue, "听标准音,跟读一遍");
  // All six sentences are cached, although a session holds five drills and 駅 found no place. The
  // next start relies on this, as it drills 駅 without asking again.
  for (const auto& w : words) EXPECT_TRUE(store().get_ai_sentence(Lang::ja, w)) << w;
  EXPECT_EQ(store().get_ai_sentence(Lang::ja, "駅"), "駅まで歩く。");

  // Seed 1: the words from 水 on, all cached.
  const StepDto second = start();
  EXPECT_EQ(fake_.request_count(), 1u);
  EXPECT_EQ(second.pattern, "收藏词 · 水");
  EXPECT_EQ(drill_patterns(), (std::vector<std::string>{"收藏词 · 水", "收藏词 · 茶", "收藏词 · 雨",
                                                        "收藏词 · 山", "收藏词 · 駅"}));
}

TEST_F(SessionStart, CloudWithoutAKeyOrAnAnswerFallsBackToGrammar) {
  save("本");
  ASSERT_TRUE(store().set_pref("drill_source", "vocab-cloud"));
  // With no key the cloud source gives up before any request is sent.
  state_.cloud_key.with([](auto& k) { k.reset(); });
  EXPECT_EQ(start().structure, kGrammarFallback);
  EXPECT_EQ(fake_.request_count(), 0u);

  state_.cloud_key.with([](auto& k) { k = "sk-start-test"; });
  fake_.then({401, "", {}});
  // Capturing begins before the start, since the failure is reported on stderr during it. The text
  // is compared whole, so one more printed line would fail the test.
  testing::internal::CaptureStderr();
  EXPECT_EQ(start().structure, kGrammarFallback);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[model-deepseek] HTTP 401 Unauthorized\n");
  // The second item has no sentence, and that spoils the whole reply: the valid pair for 本 is
  // neither drilled nor cached.
  fake_.then(
      ChatCompletionsFake::content(R"([{"word":"本","sentence":"本を読む。"},{"word":"水"}])"));
  EXPECT_EQ(start().structure, kGrammarFallback);
  EXPECT_FALSE(store().get_ai_sentence(Lang::ja, "本"));
}

TEST_F(SessionStart, CloudKeepsCachedPairsFirstAndChecksEachModelPair) {
  // Pool in saved order: 本 水 茶; seed 7 starts at 水 and wraps round.
  save("本");
  save("水");
  save("茶");
  // Cached beforehand, so 茶 is left out of the request and only two words are asked for.
  ASSERT_TRUE(store().put_ai_sentence(Lang::ja, "茶", "お茶を飲みたい。"));
  ASSERT_TRUE(store().set_pref("drill_source", "vocab-cloud"));
  ASSERT_TRUE(store().set_pref("session_rotation", "7"));
  fake_.then(ChatCompletionsFake::content(pairs_json({
      {"本", "雨が降っている。"},  // the word is missing: dropped, not cached
      {"水", "水を飲んでいる。"},
      {"日本語", "日本語を話す。"},  // split by the analyser into 日本 + 語: dropped
      {"雨", "雨が降っている。"},    // not asked for, but valid: kept and cached
      {"水",
       "水を飲み、本を読む。"},  // the same word again: a second drill, the later sentence cached
  })));
  start();
  ASSERT_EQ(fake_.request_count(), 1u);
  // Seed 7 over three words gives position 1, so the order is 水, 茶, 本. Taking out the cached 茶
  // leaves 水 and 本.
  EXPECT_NE(user_prompt().find("词:水()、本()。"), std::string::npos) << user_prompt();
  EXPECT_NE(user_prompt().find("约 2 项"), std::string::npos);
  // The cached pair leads although 水 comes first in the rotation. The accepted model pairs follow
  // in the order of the reply.
  EXPECT_EQ(drill_patterns(),
            (std::vector<std::string>{"收藏词 · 茶", "收藏词 · 水", "收藏词 · 雨", "收藏词 · 水"}));
  EXPECT_FALSE(store().get_ai_sentence(Lang::ja, "本"));
  EXPECT_FALSE(store().get_ai_sentence(Lang::ja, "日本語"));
  EXPECT_EQ(store().get_ai_sentence(Lang::ja, "雨"), "雨が降っている。");
  EXPECT_EQ(store().get_ai_sentence(Lang::ja, "水"), "水を飲み、本を読む。");
  // Session words are saved words only (雨 is not one), each due today, reviewed once.
  const auto cha = store().vocab_id(Lang::ja, "茶");
  const auto mizu = store().vocab_id(Lang::ja, "水");
  EXPECT_EQ(review_ids(), (std::vector<std::int64_t>{*cha, *mizu}));
}

TEST_F(SessionStart, LocalDrillsComeFromTheSavedSentencesRotatedBySeed) {
  const std::vector<std::pair<std::string, std::string>> usable = {
      {"本", "昨日は雨だった。この本を読む。"},
      {"水", "水を飲む"},
      {"茶", "お茶を飲みたい!"},
      {"雨", "雨が降っている"},
      {"山", "高い山ですね"},
      {"駅", "駅まで歩く"},
      {"家", "家へ帰る"}};
  save("学校");  // no saved sentence: never a local drill
  save("東京",
       "東京からきたきたきたきたきたきたきたきたきたきたきたきたきたきたきたきた");  // too long, no
                                                                                     // 、
  for (const auto& [w, s] : usable) save(w, s);
  ASSERT_TRUE(store().set_pref("drill_source", "vocab-local"));
  // Rotation counts usable sentences only: 9 mod 7 is 2, which is 茶. Counting all nine saved words
  // would give position 0 and begin with 本, the first usable one.
  ASSERT_TRUE(store().set_pref("session_rotation", "9"));

  const StepDto step = start();
  EXPECT_EQ(fake_.request_count(), 0u);
  EXPECT_EQ(drill_patterns(),
            (std::vector<std::string>{"收藏原句 · 茶", "收藏原句 · 雨", "收藏原句 · 山",
                                      "收藏原句 · 駅", "收藏原句 · 家"}));
  EXPECT_EQ(step.cue, "念出你收藏的这句(含『茶』)");
  const auto expected = state_.session.with_or(std::vector<std::string>(), [](auto& s) {
    std::vector<std::string> out;
    for (const auto& d : s->drills()) out.push_back(d.expected);
    return out;
  });
  // The drill drops the closing mark, while the prompt's reference below keeps the sentence as it
  // was saved.
  EXPECT_EQ(expected[0], "お茶を飲みたい");
  // The production step is built from the first drill's word, so it moves with the rotation too.
  const auto prompt = state_.session.with_or(std::optional<tessoru_core::drill::ProductionPrompt>(),
                                             [](auto& s) { return s->production(); });
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->structure, "收藏词 · 茶");
  EXPECT_EQ(prompt->instruction, "用『茶』说一件你自己的事");
  EXPECT_EQ(prompt->must_include, std::vector<std::string>{"茶"});
  ASSERT_TRUE(prompt->reference);
  EXPECT_EQ(prompt->reference->text, "お茶を飲みたい!");
  // Five drills on five different saved words give five reviews; the two usable words left out of
  // the session are not queued.
  EXPECT_EQ(review_ids().size(), 5u);

  // Seed 10 starts one word later; seed 7 (a full turn) at 本, whose sentence is the piece that
  // holds it.
  start();
  EXPECT_EQ(drill_patterns().front(), "收藏原句 · 雨");
  ASSERT_TRUE(store().set_pref("session_rotation", "7"));
  start();
  const auto first =
      state_.session.with_or(std::string(), [](auto& s) { return s->drills()[0].expected; });
  EXPECT_EQ(first, "この本を読む");
}

TEST_F(SessionStart, LocalWithoutUsableSentencesFallsBackAndOtherSourcesAreGrammar) {
  save("本");
  // Source names are matched exactly. A capital letter is enough to make the cloud source unknown,
  // and since a key is present here, the request count of zero proves it.
  for (const char* source : {"vocab-local", "", "Vocab-cloud", "grammar"}) {
    ASSERT_TRUE(store().set_pref("drill_source", source));
    EXPECT_EQ(start().structure, kGrammarFallback) << source;
  }
  EXPECT_EQ(fake_.request_count(), 0u);
}

TEST_F(SessionStart, TheNewSessionIsStoredWithItsReviewsAndAnEmptyOneRemovesTheSnapshot) {
  const std::int64_t mizu = save("水", "水を飲む");
  ASSERT_TRUE(store().set_pref("drill_source", "vocab-local"));
  const StepDto step = start();
  EXPECT_EQ(step.review_left, 0u);  // counted at the end only
  // Reads the snapshot back from the store and not from the state, which shows that the start
  // itself saved the session and its reviews.
  auto restored = restore_active_session(state_.store.get());
  ASSERT_TRUE(restored.session);
  EXPECT_EQ(restored.session->drills().at(0).pattern, "收藏原句 · 水");
  ASSERT_EQ(restored.reviews.size(), 1u);
  EXPECT_EQ(restored.reviews[0].term, "水");

  ASSERT_TRUE(store().set_pref("drill_source", "grammar"));
  // The word has to go as well: while it has a saved sentence, the grammar source would drill that
  // instead of reaching the fallback.
  ASSERT_TRUE(store().remove_vocab(mizu));
  EXPECT_EQ(start().structure, kGrammarFallback);
  // The fallback holds a production prompt, and a stored prompt without drills can be resumed.
  // Starting it must therefore delete the old snapshot without storing itself.
  EXPECT_FALSE(restore_active_session(state_.store.get()).session);
  EXPECT_TRUE(review_ids().empty());
}

// No grammar library here: the grammar source and a cloud source without a key drill the saved
// words' own sentences, with their reviews; with no sentence at all the learner is never told to
// switch to the source already chosen.
TEST_F(SessionStart, WithoutGrammarPointsTheSavedSentencesAreDrilled) {
  const std::int64_t mizu = save("水", "水を飲む");
  // Without a key the cloud source cannot ask for sentences, so all three sources below end at the
  // same saved sentence.
  state_.cloud_key.with([](auto& k) { k.reset(); });
  for (const char* source : {"grammar", "vocab-cloud", ""}) {
    ASSERT_TRUE(store().set_pref("drill_source", source));
    EXPECT_EQ(start().pattern, "收藏原句 · 水") << source;
    EXPECT_EQ(review_ids(), std::vector<std::int64_t>{mizu}) << source;
    EXPECT_TRUE(restore_active_session(state_.store.get()).session) << source;
  }
  EXPECT_EQ(fake_.request_count(), 0u);

  ASSERT_TRUE(store().remove_vocab(mizu));
  // Saved without a sentence, so the pool has a word but nothing to drill.
  save("本");
  // Reads the current session at each call, so the same helper serves after every start.
  const auto instruction = [&] {
    return state_.session.with_or(std::string(),
                                  [](auto& s) { return s->production()->instruction; });
  };
  ASSERT_TRUE(store().set_pref("drill_source", "grammar"));
  EXPECT_EQ(start().structure, kGrammarFallback);
  EXPECT_EQ(instruction(),
            "还没有可练的句子:语法库没有载入,收藏的词也还没有原句。"
            "在「查」里收藏一句日语中的词,就能用原句练习。");
  ASSERT_TRUE(store().set_pref("drill_source", "vocab-cloud"));
  EXPECT_EQ(start().structure, kGrammarFallback);
  EXPECT_EQ(instruction().find("切到"), std::string::npos);
  // The cloud source has its own message. Only its opening is fixed here, whereas the grammar
  // message above is compared in full.
  EXPECT_TRUE(instruction().starts_with("AI 造句这次没有可用的句子")) << instruction();
}

}  // namespace
}  // namespace tessoru
