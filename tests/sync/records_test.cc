/*
 * Pins down the forms in which sync exchanges data: keys hashed from language and lemma, card,
 * statistics and practice rows, the key of cached speech, and the map of word contents. Writers
 * are compared with exact text, so a changed member name or order fails here, while readers get
 * broken input next to good. A bad row or map member is dropped alone, but unusable outer JSON
 * fails the whole answer. Map text goes through serialize_map, gzip, gunzip_text and parse_map in
 * that order.
 */
#include "sync/records.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sync/content_map.h"
#include "tts-kokoro/tts_cache_key.h"

namespace {

using Dom = nlohmann::ordered_json;
using tessoru::sync::Card;

TEST(SyncRecords, ContentKeyOfLanguageAndLemma) {
  // printf 'ja|食べる' | sha256sum | cut -c1-32
  EXPECT_EQ(tessoru::sync::content_key("ja", "食べる"), "41c10f259c144b27ef09c2be2bbabea6");
  // The lemma is hashed as it stands, without trimming, so one trailing space gives an unrelated
  // key.
  EXPECT_EQ(tessoru::sync::content_key("ja", "食べる "), "93d336f14b5478c7fb8209b62bccb273");
  EXPECT_TRUE(tessoru::sync::is_content_key("41c10f259c144b27ef09c2be2bbabea6"));
  // Refused in turn: upper-case digits, 31 characters, 33 characters, a letter outside a-f, and
  // the empty string.
  for (const std::string bad :
       {"41C10F259C144B27EF09C2BE2BBABEA6", "41c10f259c144b27ef09c2be2bbabea",
        "41c10f259c144b27ef09c2be2bbabea6a", "g1c10f259c144b27ef09c2be2bbabea6", ""}) {
    EXPECT_FALSE(tessoru::sync::is_content_key(bad)) << bad;
  }
}

TEST(SyncRecords, CardReadsOnlyWhenEveryMemberHasItsKind) {
  struct Case {
    std::string json;
    bool reads;
  };
  // Ease may be written as an integer or a fraction, but the other numbers must be integer
  // literals: 2.0, 1.0 and 1e3 are refused although their values are whole. A negative due_day is
  // valid, a negative interval is not. 9223372036854775808 is one past the int64 maximum, and
  // 1e300 does not fit a float. An unknown member such as x is ignored.
  const std::vector<Case> cases = {
      {R"({"ease":2,"interval_days":3,"reps":1,"lapses":0,"due_day":19000})", true},
      {R"({"ease":2.5,"interval_days":3,"reps":1,"lapses":0,"due_day":-4,"x":[1]})", true},
      {R"({"ease":2.5,"interval_days":2.0,"reps":1,"lapses":0,"due_day":1})", false},
      {R"({"ease":2.5,"interval_days":-1,"reps":1,"lapses":0,"due_day":1})", false},
      {R"({"ease":2.5,"interval_days":1,"reps":1,"due_day":1})", false},
      {R"({"ease":"2.5","interval_days":1,"reps":1,"lapses":0,"due_day":1})", false},
      {R"({"ease":2.5,"interval_days":1,"reps":1,"lapses":0,"due_day":1.0})", false},
      {R"({"ease":2.5,"interval_days":1,"reps":1,"lapses":0,"due_day":1e3})", false},
      {R"({"ease":2.5,"interval_days":1,"reps":1,"lapses":0,"due_day":9223372036854775808})",
       false},
      {R"({"ease":1e300,"interval_days":1,"reps":1,"lapses":0,"due_day":1})", false},
      {R"([2.5,1,1,0,1])", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tessoru::sync::card_from_json(Dom::parse(c.json)).has_value(), c.reads) << c.json;
  }
  // An interval too large for 32 bits is cut, not refused: 4294967297 is 2^32 + 1, which leaves 1.
  // The lowest int64 is still a valid due day.
  const auto card = tessoru::sync::card_from_json(Dom::parse(
      R"({"ease":2,"interval_days":4294967297,"reps":7,"lapses":2,"due_day":-9223372036854775808})"));
  ASSERT_TRUE(card);
  EXPECT_EQ(card->ease, 2.0f);
  EXPECT_EQ(card->interval_days, 1u);  // low 32 bits
  EXPECT_EQ(card->due_day, INT64_MIN);
  EXPECT_EQ(card->relearn_at_minute, 0);
}

// As a double, 2.36f is about 2.3599999; the row must carry the shortest text that reads back to
// the same float, 2.36.
TEST(SyncRecords, CardRowOfAWordWritesEaseShortest) {
  tessoru::sync::VocabItem w;
  w.lemma = "食べる";
  w.card = Card{.due_day = 19001,
                .relearn_at_minute = 555,
                .ease = 2.36f,
                .interval_days = 3,
                .reps = 2,
                .lapses = 1};
  // This one time goes out twice, as the row's updated_at and as changed_at inside the card.
  w.updated_at = 1700000123;
  tessoru_base::json::Writer out;
  tessoru::sync::write_card_row(out, w);
  EXPECT_EQ(out.str(),
            R"({"content_key":"41c10f259c144b27ef09c2be2bbabea6","lang":"ja","card":{"ease":2.36,)"
            R"("interval_days":3,"reps":2,"lapses":1,"due_day":19001,"changed_at":1700000123,)"
            R"("saved_at":0},)"
            R"("updated_at":1700000123,)"
            R"("deleted_at":null})");
  // What is written reads back, except the due minute that is never sent.
  auto back = tessoru::sync::card_from_json(Dom::parse(tessoru::sync::card_json(w)));
  ASSERT_TRUE(back);
  Card expected = w.card;
  expected.relearn_at_minute = 0;
  EXPECT_EQ(*back, expected);
}

// A rejected row stays as an empty slot at its own index, so six rows in give six slots out. The
// card must be present, but its contents are not judged at this stage: {}, null and 1 all pass. A
// missing deleted_at and a null one both mean not deleted, while a string in either time field
// rejects the row.
TEST(SyncRecords, RemoteRowsAreReadOneAtATime) {
  auto rows = tessoru::sync::read_card_rows(
      R"([{"content_key":"k","lang":"ja","card":{},"updated_at":5},)"
      R"({"content_key":"k","lang":"ja","card":null,"updated_at":6,"deleted_at":null},)"
      R"({"content_key":"k","lang":"ja","card":1,"updated_at":7,"deleted_at":8},)"
      R"({"content_key":"k","lang":"ja","updated_at":9},)"
      R"({"content_key":"k","lang":"ja","card":1,"updated_at":"9"},)"
      R"({"content_key":"k","lang":"ja","card":1,"updated_at":9,"deleted_at":"x"}])");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 6u);
  EXPECT_TRUE((*rows)[0] && !(*rows)[0]->deleted_at);
  EXPECT_TRUE((*rows)[1] && !(*rows)[1]->deleted_at);
  EXPECT_EQ((*rows)[2]->deleted_at, 8);
  EXPECT_FALSE((*rows)[3]);
  EXPECT_FALSE((*rows)[4]);
  EXPECT_FALSE((*rows)[5]);
  // An object in place of the array, or broken JSON, leaves no rows to judge one by one, so the
  // call itself fails.
  EXPECT_FALSE(tessoru::sync::read_card_rows(R"({"content_key":"k"})"));
  EXPECT_FALSE(tessoru::sync::read_card_rows("[1,"));

  auto stats = tessoru::sync::read_stat_rows(
      R"([{"device_id":"a","day":1,"metric":"m","value":-2,"updated_at":3},{"device_id":"a"}])");
  ASSERT_TRUE(stats);
  EXPECT_EQ((*stats)[0]->value, -2);
  EXPECT_FALSE((*stats)[1]);
  auto practice = tessoru::sync::read_practice_rows(
      R"([{"device_id":"a","target_key":"t","tries":2,"successes":1,"last_at":4,"updated_at":5}])");
  ASSERT_TRUE(practice);
  EXPECT_EQ((*practice)[0]->target_key, "t");
  // The upload's objects list their members in ascending name order.
  EXPECT_EQ(tessoru::sync::stat_row_json({"d", 1, "m", 2, 3}).dump(),
            R"({"day":1,"device_id":"d","metric":"m","updated_at":3,"value":2})");
}

TEST(SyncRecords, AudioKeyOnlyForCachedSpeech) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("tessoru-audio-key-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  EXPECT_EQ(tessoru::sync::audio_key(dir, "猫"), std::nullopt);
  // These arguments must match the ones audio_key uses for its own lookup, or the file created
  // below would not be found.
  const std::string key = tessoru_tts_kokoro::tts_cache_key("猫", "ja", "v1", true, 1.0f);
  std::ofstream(dir / (key + ".pcm")) << "xxxx";
  EXPECT_EQ(tessoru::sync::audio_key(dir, "猫"), key);
  std::filesystem::remove_all(dir);
}

// The six skipped members fail for different reasons: no lemma, accent 256, a numeric gloss,
// accent -1, a value that is no object, and a key that is not 32 hex digits. One wrong field drops
// its whole entry, even where the lemma is good.
TEST(SyncContentMap, BadMembersAreLeftOutAlone) {
  const std::string good = "41c10f259c144b27ef09c2be2bbabea6";
  const std::string text = R"({")" + good +
                           R"(":{"lemma":"食べる","accent":2,"audio":"ab"},)"
                           R"("93d336f14b5478c7fb8209b62bccb273":{"reading":"x"},)"
                           R"("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa":{"lemma":"a","accent":256},)"
                           R"("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb":{"lemma":"b","gloss":3},)"
                           R"("cccccccccccccccccccccccccccccccc":{"lemma":"c","accent":-1},)"
                           R"("dddddddddddddddddddddddddddddddd":"d",)"
                           R"("not-a-key":{"lemma":"e"}})";
  auto parsed = tessoru::sync::parse_map(text);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->skipped, 6u);
  ASSERT_EQ(parsed->entries.size(), 1u);
  const auto& e = parsed->entries.at(good);
  // The absent reading, gloss and example become empty strings.
  EXPECT_EQ(e, (tessoru::sync::ContentEntry{"食べる", "", "", "", 2, "ab"}));
  EXPECT_FALSE(tessoru::sync::parse_map("[]"));
  EXPECT_FALSE(tessoru::sync::parse_map("{"));
}

TEST(SyncContentMap, SerialisedCompressedAndBack) {
  tessoru::sync::ContentMap map;
  map["41c10f259c144b27ef09c2be2bbabea6"] = {"食べる",         "たべる", "吃",
                                             "パンを食べる。", 2,        std::nullopt};
  // An accent or audio without a value is left out of the text, whereas empty strings are written,
  // as the expected JSON for this entry shows.
  map["93d336f14b5478c7fb8209b62bccb273"] = {"見る", "", "", "", std::nullopt, "ff00"};
  const std::string text = tessoru::sync::serialize_map(map);
  EXPECT_EQ(
      text,
      R"({"41c10f259c144b27ef09c2be2bbabea6":{"lemma":"食べる","reading":"たべる","gloss":"吃",)"
      R"("example":"パンを食べる。","accent":2},"93d336f14b5478c7fb8209b62bccb273":{"lemma":"見る",)"
      R"("reading":"","gloss":"","example":"","audio":"ff00"}})");
  auto packed = tessoru::sync::gzip(text);
  ASSERT_TRUE(packed);
  // A gzip stream begins with these two bytes.
  EXPECT_EQ(packed->substr(0, 2), "\x1f\x8b");
  auto back = tessoru::sync::gunzip_text(*packed);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(tessoru::sync::parse_map(*back)->entries, map);
}

TEST(SyncContentMap, DecompressionRefusals) {
  // One byte over 1 MiB, so the same data fails under a cap of 1 << 20 and passes when the cap is
  // one higher: the limit itself is still allowed.
  auto big = tessoru::sync::gzip(std::string((1 << 20) + 1, 'a'));
  ASSERT_TRUE(big);
  auto capped = tessoru::sync::gunzip_text(*big, 1 << 20);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error(), "解压后超过 1 MiB 上限");
  EXPECT_EQ(tessoru::sync::gunzip_text(*big, (1 << 20) + 1).value_or("").size(), (1u << 20) + 1);
  // The byte 0xff cannot occur in UTF-8, so decompression succeeds and the check of the text
  // refuses it.
  auto bad_text = tessoru::sync::gzip("{\"\xff\":1}");
  EXPECT_EQ(tessoru::sync::gunzip_text(*bad_text).error(), "invalid UTF-8");
  // A stream cut in half is an error, not a shorter text.
  EXPECT_FALSE(tessoru::sync::gunzip_text(big->substr(0, big->size() / 2)));
  EXPECT_FALSE(tessoru::sync::gunzip_text("not gzip"));
  EXPECT_FALSE(tessoru::sync::gunzip_text(""));
}

}  // namespace
