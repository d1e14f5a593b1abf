// The word lists read a page at a time come out exactly as the whole lists would.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "store/sqlite_store.h"
#include "store_fixture.h"

namespace {

using store_test::open_store;
using store_test::TempDir;
using tessoru_core::lang::Lang;
using tessoru_core::srs::Card;
using tessoru_core::vocab::NewVocab;
using tessoru_core::vocab::VocabItem;

std::vector<std::int64_t> ids(const std::vector<VocabItem>& items) {
  std::vector<std::int64_t> out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

// Reads pages of three until count is reached and joins them in order, so a gap, a repeat or a
// changed order between pages shows up as a different id list. With 23 words the eighth page
// starts at 21 and holds the last two.
template <class Page>
std::vector<std::int64_t> paged(std::int64_t count, Page page) {
  std::vector<std::int64_t> out;
  for (std::int64_t at = 0; at < count; at += 3) {
    const auto part = ids(page(at, 3));
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

TEST(StorePages, PagesOfTheDueLearningAndWholeListsMatchTheLists) {
  TempDir dir;
  auto store = open_store(dir.file("t.db"));
  ASSERT_TRUE(store);
  // Minutes run on from day 0, not from midnight: 100 * 1440 + 30 = 144030 is half an hour into
  // day 100.
  constexpr std::int64_t kToday = 100, kMinute = kToday * 1440 + 30;
  // Due days around today, intervals repeating, some relearning later today, some excluded.
  for (int i = 0; i < 23; ++i) {
    const auto id = store->add(
        NewVocab{.lemma = "語" + std::to_string(i), .reading = "", .gloss = "", .lang = Lang::ja},
        kToday);
    ASSERT_TRUE(id);
    Card card;
    // Due days run from 97 to 101, so i % 5 == 4 falls on tomorrow. Words 0, 7, 14 and 21 relearn
    // ten minutes too late, and every fourth word is not learning. That leaves 12 of the 23 ready
    // and 17 learning.
    card.due_day = kToday - 3 + i % 5;
    card.interval_days = static_cast<std::uint32_t>(i % 3);
    card.relearn_at_minute = i % 7 == 0 ? kMinute + 10 : 0;
    ASSERT_TRUE(store->update_card(*id, card));
    if (i % 4 == 0) {
      ASSERT_TRUE(store->set_vocab_learning(*id, false));
    }
  }
  // Due today as well, so a Japanese list or count that ignored the language would be off by one.
  ASSERT_TRUE(store->add(NewVocab{.lemma = "cat", .lang = Lang::en}, kToday));

  const auto due = ids(store->due_ready(Lang::ja, kToday, kMinute));
  ASSERT_EQ(store->due_ready_count(Lang::ja, kToday, kMinute),
            static_cast<std::int64_t>(due.size()));
  EXPECT_EQ(paged(static_cast<std::int64_t>(due.size()),
                  [&](auto at, auto n) {
                    return store->due_ready_page(Lang::ja, kToday, kMinute, at, n);
                  }),
            due);
  std::vector<std::string> due_lemmas;
  for (const auto& item : store->due_ready(Lang::ja, kToday, kMinute))
    due_lemmas.push_back(item.lemma);
  EXPECT_EQ(store->due_ready_texts(Lang::ja, kToday, kMinute), due_lemmas);

  auto all = store->all(Lang::ja);
  EXPECT_EQ(store->vocab_count(Lang::ja), 23);
  EXPECT_EQ(paged(23, [&](auto at, auto n) { return store->all_page(Lang::ja, at, n); }), ids(all));

  std::vector<VocabItem> learning;
  std::copy_if(all.begin(), all.end(), std::back_inserter(learning),
               [](const VocabItem& v) { return v.learning; });
  // Many words share both due day and interval. The stable sort leaves those in the order of the
  // whole list, so learning_page must break its ties the same way or its pages will not match.
  std::stable_sort(learning.begin(), learning.end(), [](const VocabItem& a, const VocabItem& b) {
    if (a.card.due_day != b.card.due_day) return a.card.due_day < b.card.due_day;
    return a.card.interval_days < b.card.interval_days;
  });
  EXPECT_EQ(store->vocab_count(Lang::ja, true), static_cast<std::int64_t>(learning.size()));
  EXPECT_EQ(paged(static_cast<std::int64_t>(learning.size()),
                  [&](auto at, auto n) { return store->learning_page(Lang::ja, at, n); }),
            ids(learning));
  // An offset equal to the count is just past the last word and gives an empty page, not an error.
  EXPECT_TRUE(store->all_page(Lang::ja, 23, 5).empty());
}

}  // namespace

namespace {

TEST(StoreLists, TheWholeListWithTheSentencesTheWordsCameFrom) {
  TempDir dir;
  auto store = open_store(dir.file("t.db"));
  ASSERT_TRUE(store);
  const auto clip = store->save_clip_at("猫が好きです。", Lang::ja, "o", 1, std::nullopt);
  ASSERT_TRUE(clip);
  ASSERT_TRUE(store->add(NewVocab{.lemma = "猫", .lang = Lang::ja, .source_id = clip}, 1));
  // Saved without a source sentence: the word must still be listed, with an empty example.
  ASSERT_TRUE(store->add(NewVocab{.lemma = "犬", .lang = Lang::ja}, 1));
  const auto other = store->save_clip_at("鳥が飛ぶ。", Lang::ja, "o", 1, std::nullopt);
  ASSERT_TRUE(store->add(NewVocab{.lemma = "鳥", .lang = Lang::ja, .source_id = other}, 1));
  std::vector<std::pair<std::string, std::string>> seen;
  store->for_each_with_example(Lang::ja, [&](const VocabItem& item, auto example) {
    seen.emplace_back(item.lemma, example ? std::string(*example) : "(none)");
  });
  // All three were saved on the same day, and the expected order is the reverse of the order in
  // which they were added.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"鳥", "鳥が飛ぶ。"}, {"犬", "(none)"}, {"猫", "猫が好きです。"}}));
}

}  // namespace
