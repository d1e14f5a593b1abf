/*
 * Checks how vocabulary text becomes rows, how rows change a store, and how stored words are
 * written out again. The parsing tests work on text alone with a fixed day and compare whole rows.
 * The fixture tests import into a store, check the added, updated and skipped counts, then read
 * the words back; some put words in directly first, so that the import meets lemmas it must
 * update. The round trips feed an export to the importer, so writer and reader must agree on
 * quoting, headers and card fields.
 */
#include "app/vocab/vocab_io_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/state/app_state.h"
#include "app/store_state_fixture.h"
#include "core/clock.h"
#include "store/sqlite_store.h"

namespace fs = std::filesystem;
using tessoru::ImportRow;
using tessoru::parse_import_rows;
using tessoru_core::lang::Lang;
using tessoru_core::srs::Card;

namespace {

// Passed to the parser as the current day, so a card whose record gives no due_day is expected to
// be due on 20000, whatever the real date.
constexpr std::int64_t kToday = 20000;

// Leaves card, tags and learning at their defaults, so comparing a parsed row with this one also
// shows that the parser left them alone.
ImportRow row(std::string lemma, std::string reading = "", std::string gloss = "") {
  ImportRow r;
  r.lemma = std::move(lemma);
  r.reading = std::move(reading);
  r.gloss = std::move(gloss);
  return r;
}

TEST(ImportRows, JsonRecords) {
  ImportRow due5 = row("猫");
  // The Card values run due_day, relearn_at_minute, ease, interval_days, reps, lapses; the record
  // for 犬 below, with a different number in nearly every field, shows the mapping.
  due5.card = Card{5, 0, 2.5f, 0, 0, 0};
  ImportRow ease13 = row("a");
  ease13.card = Card{kToday, 0, 1.3f, 0, 0, 0};
  ImportRow ease25 = row("a");
  ease25.card = Card{kToday, 0, 2.5f, 0, 0, 0};
  ImportRow no_tags = row("a");
  // An empty list is not the same as no tags: on import the first clears the stored tags and the
  // second keeps them.
  no_tags.tags = std::vector<std::string>{};
  ImportRow positional = row("食べる", "たべる", "吃");
  positional.card = Card{kToday, 0, 2.5f, 0, 3, 0};
  ImportRow full = row("犬", "いぬ", "dog");
  full.card = Card{7, 8, 2.0f, 4, 2, 1};
  full.tags = std::vector<std::string>{"x", " y"};
  full.learning = false;

  struct Case {
    std::string text;
    std::vector<ImportRow> want;
  };
  // A lone object or a flat array counts as one record. One bad record, a duplicate key or
  // trailing text yields no rows at all, while unknown keys are ignored and a null reps counts as
  // absent. An ease of 1.0 is raised to 1.3, and 1e40, too large for a float, falls back to 2.5. A
  // positional record holds at most the eleven known fields, so the one with twelve entries is
  // refused. Text that opens with a bracket after blanks is taken as JSON and does not fall back
  // to plain lines.
  const std::vector<Case> cases = {
      {"[]", {}},
      {"{}", {}},
      {R"({"lemma":"猫","due_day":5})", {due5}},
      {R"([{"lemma":"a","ease":1.0}])", {ease13}},
      {R"([{"lemma":"a","ease":1e40}])", {ease25}},
      {R"({"lemma":"a","tags":[]})", {no_tags}},
      {R"([{"lemma":"a"},{"lemma":"b","reps":-1}])", {}},
      {R"([{"lemma":"a","reps":1.5}])", {}},
      {R"([{"lemma":"a","ease":"2"}])", {}},
      {R"([{"lemma":"a","reading":null}])", {}},
      {R"([{"lemma":"a","lemma":"b"}])", {}},
      {R"([{"lemma":"a"}] x)", {}},
      {R"([{"lemma":"a","unknown":{"deep":[1]},"reps":null}])", {row("a")}},
      {R"(["食べる","たべる","吃",3])", {positional}},
      {R"([["食べる","たべる","吃",3]])", {positional}},
      {R"([[]])", {}},
      {R"([["a","","",null,null,null,null,null,null,null,null,null]])", {}},
      {R"({"lemma":"犬","reading":"いぬ","gloss":"dog","reps":2,"due_day":7,"interval_days":4,)"
       R"("ease":2,"lapses":1,"relearn_at_minute":8,"tags":["x"," y"],"learning":false})",
       {full}},
      {"  \n [ not json", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_import_rows(c.text, "auto", kToday), c.want) << c.text;
}

TEST(ImportRows, FormatChoice) {
  struct Case {
    std::string text, format;
    std::vector<ImportRow> want;
  };
  // With "auto", a tab in the first line beats a comma, but a tab first seen in the sixth line no
  // longer changes the choice, so "c\td" stays one lemma. Two columns mean lemma and gloss, not
  // lemma and reading. A named format is binding: "a,b" read as tsv or txt is one lemma, and as
  // json gives nothing.
  const std::vector<Case> cases = {
      {"a,b\n2\n3\n4\n5\nc\td",
       "auto",
       {row("a", "", "b"), row("2"), row("3"), row("4"), row("5"), row("c\td")}},
      {"a,b\tc", "auto", {row("a,b", "", "c")}},
      {"猫\n犬", "auto", {row("猫"), row("犬")}},
      {"a,b", "tsv", {row("a,b")}},
      {"a,b", "txt", {row("a,b")}},
      {"a\tb", "csv", {row("a\tb")}},
      {"[1", "json", {}},
      {"a,b", "json", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_import_rows(c.text, c.format, kToday), c.want) << c.format << ": " << c.text;
  }
}

class VocabIo : public tessoru_test::StoreStateTest {
 protected:
  VocabIo() : StoreStateTest("vocab-io") {}
  void SetUp() override {
    StoreStateTest::SetUp();
    state_.data_root = dir_;
  }

  tessoru::ImportResult import(const std::string& text, const std::string& format = "auto") {
    return tessoru::import_vocab(state_, text, format, "ja");
  }
  // A missing lemma fails the test but returns an empty item, so the remaining checks still run
  // instead of dereferencing an empty id.
  tessoru_core::vocab::VocabItem word(const std::string& lemma) {
    const auto id = state_.store->vocab_id(Lang::ja, lemma);
    EXPECT_TRUE(id) << lemma;
    return id ? *state_.store->get_vocab(*id) : tessoru_core::vocab::VocabItem{};
  }
};

bool same(const tessoru::ImportResult& r, std::uint64_t added, std::uint64_t updated,
          std::uint64_t skipped) {
  return r.added == added && r.updated == updated && r.skipped == skipped;
}

TEST_F(VocabIo, FirstRowOfALemmaWins) {
  // The third and fourth columns are joined into one gloss with " · ". The second row repeats the
  // lemma, so it is counted as skipped and its x and y are dropped.
  EXPECT_TRUE(same(import("食べる,たべる,吃,eat\n食べる,x,y"), 1, 0, 1));
  const auto w = word("食べる");
  EXPECT_EQ(w.reading, "たべる");
  EXPECT_EQ(w.gloss, "吃 · eat");
  EXPECT_EQ(w.card.due_day, tessoru::today_day());
  // Without the analyser a row without reading stays without one.
  EXPECT_TRUE(same(import("飲む"), 1, 0, 0));
  EXPECT_EQ(word("飲む").reading, "");
}

TEST_F(VocabIo, UpdatingKeepsTheCardAndReplacesOnlyGivenTexts) {
  const auto id = state_.store->add({"猫", "ねこ", "cat", Lang::ja, {}}, 1);
  ASSERT_TRUE(id);
  const Card card{30, 0, 2.7f, 6, 3, 1};
  ASSERT_TRUE(state_.store->update_card(*id, card));
  // The two-column row carries a gloss but no reading and no card, so ねこ and the review progress
  // must survive the update.
  EXPECT_TRUE(same(import("猫,貓"), 0, 1, 0));
  const auto w = word("猫");
  EXPECT_EQ(w.reading, "ねこ");
  EXPECT_EQ(w.gloss, "貓");
  EXPECT_EQ(w.card, card);
}

TEST_F(VocabIo, JsonRecordsSetTagsAndLearning) {
  const auto id = state_.store->add({"猫", "", "", Lang::ja, {}}, 1);
  ASSERT_TRUE(id && state_.store->set_vocab_tags(*id, "a,b"));
  const auto other = state_.store->add({"犬", "", "", Lang::ja, {}}, 1);
  ASSERT_TRUE(other && state_.store->set_vocab_tags(*other, "keep"));
  // 猫 and 犬 are updates. The lemma of one space is added as it stands, because lemmas are not
  // trimmed; the empty lemma is the one skipped.
  EXPECT_TRUE(same(import(R"([{"lemma":"猫","tags":[],"learning":false},{"lemma":"犬"},)"
                          R"({"lemma":" "},{"lemma":""}])"),
                   1, 2, 1));
  EXPECT_EQ(word("猫").tags, "");
  EXPECT_FALSE(word("猫").learning);
  EXPECT_EQ(word("犬").tags, "keep");
  EXPECT_TRUE(word("犬").learning);
  EXPECT_EQ(word(" ").lemma, " ");
  // One invalid record loses the whole file.
  EXPECT_TRUE(same(import(R"([{"lemma":"鳥"},{"lemma":"魚","reps":-1}])"), 0, 0, 0));
  EXPECT_FALSE(state_.store->vocab_id(Lang::ja, "鳥"));
}

TEST_F(VocabIo, JsonExportImportsBackWithEveryCard) {
  // The quoted last field holds a comma and doubled quotes, and is read as dog,"hound".
  ASSERT_TRUE(import("食べる,たべる,吃\n猫,ねこ,cat\n犬,いぬ,\"dog,\"\"hound\"\"\"").added == 3);
  const auto cat = word("猫").id;
  ASSERT_TRUE(state_.store->update_card(cat, {19000, 123, 1.3f, 21, 5, 2}));
  // The export trims each tag and drops blank ones, so this comes back as "a,b". That is why tags
  // are checked on their own at the end and not against the earlier snapshot.
  ASSERT_TRUE(state_.store->set_vocab_tags(cat, " a, ,b,"));
  ASSERT_TRUE(state_.store->set_vocab_learning(word("犬").id, false));
  const auto before = state_.store->all(Lang::ja);
  const std::string json = tessoru::export_vocab(state_, "json", "ja");
  EXPECT_NE(json.find("\"tags\": [\n      \"a\",\n      \"b\"\n    ]"), std::string::npos) << json;
  // The ease is a float; widened to double without rounding, 1.3f would print as 1.2999999523 and
  // more digits.
  EXPECT_NE(json.find("\"ease\": 1.3,"), std::string::npos);
  EXPECT_NE(json.find("\"ease\": 2.5,"), std::string::npos);

  // Scramble the cards, then import the export back.
  for (const auto& item : before)
    ASSERT_TRUE(state_.store->update_card(item.id, {1, 0, 2.5f, 0, 0, 0}));
  EXPECT_TRUE(same(import(json, "json"), 0, 3, 0));
  const auto after = state_.store->all(Lang::ja);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].card, before[i].card) << after[i].lemma;
    EXPECT_EQ(after[i].learning, before[i].learning);
    EXPECT_EQ(after[i].gloss, before[i].gloss);
  }
  EXPECT_EQ(word("猫").tags, "a,b");
}

TEST_F(VocabIo, DelimitedExportsImportBackToTheSameWords) {
  // The line break, comma and quotes in this gloss make the writer quote the field; unquoted, the
  // line break would split the row in two.
  ASSERT_TRUE(state_.store->add({"猫", "ねこ", "cat\nfeline, \"small\"", Lang::ja, {}}, 1));
  ASSERT_TRUE(state_.store->add({"犬", "", "", Lang::ja, {}}, 1));
  for (const char* format : {"csv", "tsv"}) {
    const std::string text = tessoru::export_vocab(state_, format, "ja");
    // Exactly two updates and nothing added also proves that the header line is not imported as a
    // word.
    EXPECT_TRUE(same(import(text, format), 0, 2, 0)) << format;
    EXPECT_TRUE(same(import(text, "auto"), 0, 2, 0)) << format;
    EXPECT_EQ(word("猫").gloss, "cat\nfeline, \"small\"") << format;
  }
}

TEST_F(VocabIo, ExportFormats) {
  // An empty list still gives csv its header, while txt has none and json is an empty array.
  EXPECT_EQ(tessoru::export_vocab(state_, "csv", "ja"), "lemma,reading,gloss\n");
  EXPECT_EQ(tessoru::export_vocab(state_, "txt", "ja"), "");
  EXPECT_EQ(tessoru::export_vocab(state_, "json", "ja"), "[]");
  ASSERT_TRUE(state_.store->add({"猫", "ねこ", "cat", Lang::ja, {}}, 5));
  ASSERT_TRUE(state_.store->add({"犬", "いぬ", "dog", Lang::ja, {}}, 5));
  ASSERT_TRUE(state_.store->add({"run", "", "跑", Lang::en, {}}, 5));
  // 犬 was added after 猫 with the same due day yet comes first, so the export does not follow
  // insertion order.
  EXPECT_EQ(tessoru::export_vocab(state_, "tsv", "ja"),
            "lemma\treading\tgloss\n犬\tいぬ\tdog\n猫\tねこ\tcat\n");
  EXPECT_EQ(tessoru::export_vocab(state_, "anki", "ja"),
            tessoru::export_vocab(state_, "tsv", "ja"));
  // Plain text keeps the tab for the empty reading, and has neither a header nor a final line
  // break.
  EXPECT_EQ(tessoru::export_vocab(state_, "txt", "en"), "run\t\t跑");
  EXPECT_EQ(tessoru::export_vocab(state_, "json", "en"),
            "[\n  {\n    \"lemma\": \"run\",\n    \"reading\": \"\",\n    \"gloss\": \"跑\",\n"
            "    \"reps\": 0,\n    \"due_day\": 5,\n    \"interval_days\": 0,\n    \"ease\": 2.5,\n"
            "    \"lapses\": 0,\n    \"relearn_at_minute\": 0,\n    \"tags\": [],\n"
            "    \"learning\": true\n  }\n]");
}

TEST_F(VocabIo, WithoutAStore) {
  state_.store.reset();
  EXPECT_TRUE(same(import("猫"), 0, 0, 0));
  // No store gives an empty string even for csv, unlike an empty store, which gives the header.
  EXPECT_EQ(tessoru::export_vocab(state_, "csv", "ja"), "");
}

TEST(SuggestedFileName, OnlyKnownKinds) {
  EXPECT_EQ(tessoru::suggested_file_name("backup"), "tessoru-learning-backup.json");
  EXPECT_EQ(tessoru::suggested_file_name("csv"), "tessoru-vocab.csv");
  EXPECT_EQ(tessoru::suggested_file_name("tsv"), "tessoru-vocab.tsv");
  EXPECT_EQ(tessoru::suggested_file_name("json"), "tessoru-vocab.json");
  EXPECT_EQ(tessoru::suggested_file_name("txt"), "tessoru-vocab.txt");
  // Kinds are matched exactly, including case. "anki" is a valid export format but has no file
  // name of its own, and text shaped like a path never ends up in a name.
  for (const char* kind : {"anki", "../../.bashrc", "CSV", "", "csv/x"}) {
    EXPECT_EQ(tessoru::suggested_file_name(kind), std::nullopt) << kind;
  }
}

}  // namespace
