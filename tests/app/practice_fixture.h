#pragma once
// A real store in a scratch folder, a grammar library made from rows, and an application state
// holding both, for the practice tests.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/state/app_state.h"
#include "core/stub_provider.h"
#include "core/vocab.h"
#include "dict-grammar/grammar_dict.h"
#include "jmdict/dict_fixtures.h"
#include "store/sqlite_store.h"

namespace tessoru_test {

// 2024-03-01 12:00 UTC; the day number follows the local time zone.
inline constexpr std::int64_t kNow = 1709294400;

class PracticeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fresh_dir(std::string("practice-") + info->test_suite_name() + "-" + info->name());
    auto opened = tessoru_store::SqliteStore::open(dir_ / "tessoru.db");
    ASSERT_TRUE(opened);
    state_.store = std::shared_ptr<tessoru_store::SqliteStore>(std::move(*opened));
  }

  tessoru_store::SqliteStore* store() { return state_.store.get(); }

  // Fills the state's grammar slot from rows.
  void load_grammar(const std::vector<GrammarRow>& rows) {
    const auto path = dir_ / "grammar.db";
    write_grammar(path, rows);
    auto dict = tessoru_dict_grammar::GrammarDict::open(path);
    ASSERT_TRUE(dict);
    state_.grammar->set(std::make_shared<tessoru_dict_grammar::GrammarDict>(std::move(*dict)));
  }
  std::unique_ptr<tessoru_dict_grammar::GrammarDict> grammar_of(const std::vector<GrammarRow>& rows,
                                                                const std::string& name) {
    const auto path = dir_ / (name + ".db");
    write_grammar(path, rows);
    auto dict = tessoru_dict_grammar::GrammarDict::open(path);
    if (!dict) return nullptr;
    return std::make_unique<tessoru_dict_grammar::GrammarDict>(std::move(*dict));
  }

  // Saves a Japanese word with the given card; answers its id.
  std::int64_t word(const std::string& lemma, std::int64_t due_day, std::uint32_t interval,
                    bool learning = true,
                    tessoru_core::lang::Lang lang = tessoru_core::lang::Lang::ja,
                    std::optional<std::int64_t> source = std::nullopt) {
    tessoru_core::vocab::NewVocab v;
    v.lemma = lemma;
    v.reading = "よみ";
    v.gloss = "释义";
    v.lang = lang;
    v.source_id = source;
    auto id = store()->add(v, due_day);
    EXPECT_TRUE(id);
    tessoru_core::srs::Card card;
    card.due_day = due_day;
    card.interval_days = interval;
    EXPECT_TRUE(store()->update_card(*id, card));
    if (!learning) {
      EXPECT_TRUE(store()->set_vocab_learning(*id, false));
    }
    return *id;
  }

  std::filesystem::path dir_;
  tessoru::AppState state_;
  StubProvider provider_ = sample_provider();
};

}  // namespace tessoru_test
