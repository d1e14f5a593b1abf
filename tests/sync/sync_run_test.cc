/*
 * Runs syncs of one or two machines against a fake backend and checks the returned report, the
 * machines' stores, the rows and objects left in the cloud, and the requests that were sent. The
 * tests fix the order of a run: deletions go first, then the content map is downloaded and rows
 * are pulled, then cards and the map are uploaded, and speech files follow. Machines share state
 * through the account's rows and its one content object, so a test plays another machine or a
 * faulty writer by changing those directly. Resetting the fake starts a new request log but keeps
 * rows and objects, which is why it comes just before a run whose requests are checked by
 * position.
 */
#include "sync/sync_run.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sync/backend.h"
#include "sync/content_map.h"
#include "sync/machine_fixture.h"
#include "sync/progress_prefs.h"
#include "sync/records.h"
#include "sync/storage.h"
#include "tts-kokoro/tts_cache_key.h"

namespace {

using json = nlohmann::json;
using tessoru::sync::content_key;
using tessoru::sync::SyncReport;
using tessoru_sync_test::Lang;
using tessoru_sync_test::Machine;

// Must be the account the fixture signs its machines in with, because objects and rows are looked
// up and planted under it.
constexpr const char* kEmail = "learner@example.com";

// Adds views of the backend to the shared fixture: the stored map, a single row and the request
// log as plain strings.
class SyncRun : public tessoru_sync_test::SyncTest {
 protected:
  // The cloud map as a machine would read it.
  tessoru::sync::ContentMap cloud_map() {
    auto bytes = fake->object(kEmail, "content");
    // An account without a map reads as an empty one. An object that does not unzip fails the
    // test, but the helper goes on with "{}" so that it has a text to parse.
    if (!bytes) return {};
    auto text = tessoru::sync::gunzip_text(*bytes);
    EXPECT_TRUE(text);
    return tessoru::sync::parse_map(text.value_or("{}"))->entries;
  }
  // Finds the row by the content key of a Japanese lemma and returns a copy, or JSON null if there
  // is none. Changing the copy does not touch the backend; tests write it back with put_rows.
  json cloud_row(const std::string& lemma) {
    for (auto& r : fake->rows("vocab_sync")) {
      if (r["content_key"] == content_key("ja", lemma)) return json(r);
    }
    return nullptr;
  }
  // Gives each logged request as method, space and target with its query, in the order sent, so
  // one prefix can check both method and path.
  std::vector<std::string> targets() {
    std::vector<std::string> out;
    for (const auto& l : fake->log()) out.push_back(l.method + " " + l.target);
    return out;
  }
  // True if at least one entry starts with the prefix; it says nothing about position or number.
  static bool has_prefix(const std::vector<std::string>& v, const std::string& p) {
    for (const auto& s : v) {
      if (s.starts_with(p)) return true;
    }
    return false;
  }
};

TEST_F(SyncRun, FirstRunOfANewAccountThenANoChangeRun) {
  auto a = machine("first", "machine-a");
  a->add("食べる", "パンを食べる。", "吃");
  a->add("見る");
  fake->reset();
  auto report = sync(*a);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(*report, (SyncReport{.pushed = 2, .pulled = 0, .imported = 0, .words = 2, .audio = 0}));
  const auto log = fake->log();
  // The checks below index up to log[5], so a shorter log must stop the test here. The seventh
  // request shows that the run goes on after the map upload.
  ASSERT_GE(log.size(), 7u);
  // Map download (none yet), the pull, then the uploads.
  EXPECT_EQ(log[0].target, "/functions/v1/r2-presign");
  EXPECT_EQ(log[0].body, R"({"op":"get","kind":"content"})");
  EXPECT_EQ(log[1].method, "GET");
  // A presigned URL carries its own permission, so neither the project key nor the user's token
  // may be sent along to the storage host.
  EXPECT_EQ(log[1].apikey, std::nullopt);
  EXPECT_EQ(log[1].authorization, std::nullopt);
  EXPECT_EQ(log[2].target,
            "/rest/v1/vocab_sync?select=content_key,lang,card,updated_at,deleted_at&updated_at=gt.0"
            "&order=updated_at.asc");
  // The conflict target together with merge-duplicates makes this POST an upsert, which is what
  // lets the next run send the same two cards again without a duplicate-key error.
  EXPECT_EQ(log[3].target, "/rest/v1/vocab_sync?on_conflict=user_id,content_key");
  EXPECT_EQ(log[3].prefer, "resolution=merge-duplicates,return=minimal");
  EXPECT_EQ(log[3].content_type, "application/json");
  EXPECT_EQ(log[4].body, R"({"op":"put","kind":"content"})");
  EXPECT_EQ(log[5].method, "PUT");
  EXPECT_EQ(log[5].content_type, "application/gzip");
  EXPECT_EQ(log[5].apikey, std::nullopt);
  const auto map = cloud_map();
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(content_key("ja", "食べる")),
            (tessoru::sync::ContentEntry{"食べる", "", "吃", "パンを食べる。", {}, {}}));
  // The row carries the word's own change time from the store, not the time of the upload; the
  // comparison of versions between machines rests on this.
  EXPECT_EQ(cloud_row("見る")["updated_at"], a->store->get_vocab(a->id("見る"))->updated_at);

  // Nothing changed: every card is sent again, nothing comes back.
  auto again = sync(*a);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, (SyncReport{.pushed = 2, .pulled = 0, .imported = 0, .words = 2, .audio = 0}));
  // The cursor stands at the time of a row this machine uploaded itself, although no row counted
  // as pulled.
  EXPECT_EQ(tessoru::sync::read_cursor(*a->store, "sync_cursor"),
            a->store->get_vocab(a->id("食べる"))->updated_at);
}

TEST_F(SyncRun, EmptyMachineImportsLiveWordsWithValidCards) {
  auto a = machine("giver", "machine-a");
  a->add("食べる", "パンを食べる。", "吃");
  a->add("見る");
  a->add("行く");
  a->add("来る");
  // A card unlike a new word's, so the comparison with B's copy below shows that progress
  // travelled and not just the word.
  a->store->update_card(
      a->id("見る"), {.due_day = 20000, .ease = 2.36f, .interval_days = 9, .reps = 3, .lapses = 1});
  ASSERT_TRUE(sync(*a));
  // Another machine deleted 行く; a faulty writer left 来る with a card that does not read.
  json gone = cloud_row("行く");
  // A deleted row stays in the table with deleted_at set. The map still lists both 行く and 来る, so B
  // asks for four keys and has to turn two of them down by their rows.
  gone["deleted_at"] = gone["updated_at"];
  json bad = cloud_row("来る");
  bad["card"] = "garbage";
  ASSERT_TRUE(fake->put_rows("vocab_sync", kEmail, json::array({gone, bad})));

  auto b = machine("taker", "machine-b");
  fake->reset();
  auto report = sync(*b);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->imported, 2u);
  EXPECT_EQ(report->pulled, 0u);  // what was just imported is not applied again
  EXPECT_EQ(report->words, 2u);
  // The example sentence arrives as a clip of its own, marked with origin "sync", and the imported
  // word points to it through source_id.
  const auto eat = b->store->get_vocab(b->id("食べる"));
  ASSERT_TRUE(eat && eat->source_id);
  const auto clip = b->store->clip(*eat->source_id);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->text, "パンを食べる。");
  EXPECT_EQ(clip->origin, "sync");
  EXPECT_EQ(eat->gloss, "吃");
  const auto see_a = a->store->get_vocab(a->id("見る"));
  const auto see_b = b->store->get_vocab(b->id("見る"));
  ASSERT_TRUE(see_b);
  EXPECT_EQ(see_b->card, see_a->card);
  EXPECT_EQ(see_b->updated_at, see_a->updated_at);
  // The id helper gives 0 for a word the store does not hold.
  EXPECT_EQ(b->id("行く"), 0);
  EXPECT_EQ(b->id("来る"), 0);
  // B's upload replaces the map: the words it neither had nor could import are gone from it.
  const auto map = cloud_map();
  EXPECT_EQ(map.size(), 2u);
  EXPECT_FALSE(map.contains(content_key("ja", "来る")));
  // The fetch asked for exactly the missing keys, in ascending order.
  std::vector<std::string> keys = {content_key("ja", "食べる"), content_key("ja", "見る"),
                                   content_key("ja", "行く"), content_key("ja", "来る")};
  std::sort(keys.begin(), keys.end());
  const std::string fetch =
      "GET "
      "/rest/v1/vocab_sync?select=content_key,lang,card,updated_at,deleted_at&content_key=in.(" +
      keys[0] + "," + keys[1] + "," + keys[2] + "," + keys[3] + ")";
  EXPECT_TRUE(has_prefix(targets(), fetch));
}

TEST_F(SyncRun, MissingKeysAreFetchedInBatchesOfAHundred) {
  auto a = machine("many", "machine-a");
  std::vector<std::string> keys;
  for (int i = 0; i < 250; ++i) {
    a->add("語" + std::to_string(i));
    keys.push_back(content_key("ja", "語" + std::to_string(i)));
  }
  std::sort(keys.begin(), keys.end());
  ASSERT_TRUE(sync(*a));
  auto b = machine("few", "machine-b");
  fake->reset();
  auto report = sync(*b);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->imported, 250u);
  std::vector<std::vector<std::string>> batches;
  for (const auto& t : targets()) {
    const auto at = t.find("content_key=in.(");
    if (at == std::string::npos) continue;
    // "content_key=in.(" is 16 characters long; the 17 taken off the length also drops the closing
    // bracket.
    std::string list = t.substr(at + 16, t.size() - at - 17);
    std::vector<std::string> batch;
    // A key is 32 characters and a comma follows it, hence steps of 33. A full batch is 100 * 33 -
    // 1 = 3,299 characters, so the last start is 3,267 and the next, 3,300, ends the loop.
    for (std::size_t p = 0; p <= list.size(); p += 33) batch.push_back(list.substr(p, 32));
    batches.push_back(batch);
  }
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].size(), 100u);
  EXPECT_EQ(batches[1].size(), 100u);
  EXPECT_EQ(batches[2].size(), 50u);
  std::vector<std::string> all;
  for (const auto& b : batches) all.insert(all.end(), b.begin(), b.end());
  // Joined together, the batches must equal the sorted keys, which rules out a key lost, repeated
  // or out of order at a batch border.
  EXPECT_EQ(all, keys);
}

TEST_F(SyncRun, RefusedDeletionStopsBeforeTheMapAndKeepsTheTombstone) {
  auto a = machine("delete", "machine-a");
  a->add("消す");
  ASSERT_TRUE(sync(*a));
  // Read before the deletion, since the PATCH overwrites the row's updated_at and the expected
  // stamp is worked out from the old one.
  const std::int64_t sent = cloud_row("消す")["updated_at"];
  ASSERT_TRUE(a->store->remove_vocab(a->id("消す")));
  a->stamp_tombstone("消す", 1'800'000'000);
  fake->reset();
  fake->add_fault({.method = "PATCH", .path = "/rest/v1/vocab_sync", .status = 500, .body = "x"});
  auto failed = sync(*a);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "推送删除失败(500) x");
  EXPECT_EQ(targets().size(), 2u);  // the row read, the refused PATCH; no presign, no map download
  // The tombstone is the sole local record of the deletion, so it must outlive a refused request
  // for the next run to send it again.
  EXPECT_EQ(a->store->tombstones().size(), 1u);

  fake->reset();
  ASSERT_TRUE(sync(*a));
  const auto log = fake->log();
  // The row is read before it is patched because the new stamp depends on its updated_at. With a
  // row at 1,000 and a clock at 900 the stamp is 1,001; with a clock at 2,000 it is 2,000.
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[1].method, "PATCH");
  EXPECT_EQ(log[1].target,
            "/rest/v1/vocab_sync?content_key=eq." + content_key("ja", "消す") + "&lang=eq.ja");
  EXPECT_EQ(log[1].prefer, "return=minimal");
  // Stamped newer than the row it replaces (and than this machine's clock); the deletion time kept.
  const std::int64_t stamp = std::max(now, sent + 1);
  EXPECT_EQ(log[1].body, R"({"deleted_at":1800000000,"updated_at":)" + std::to_string(stamp) + "}");
  EXPECT_TRUE(a->store->tombstones().empty());
  EXPECT_EQ(cloud_row("消す")["deleted_at"], 1'800'000'000);
}

TEST_F(SyncRun, PulledRowsApplyOnlyWhenNewer) {
  auto a = machine("pull", "machine-a");
  a->add("読む");
  ASSERT_TRUE(a->store->update_card(
      a->id("読む"), tessoru_core::srs::Card{.due_day = 3, .interval_days = 5, .reps = 1}));
  // Both times of the word are fixed at one moment, so the rows planted below are exactly 0, 5 and
  // 10 seconds newer.
  a->stamp("読む", 1'700'000'000);
  a->stamp_saved("読む", 1'700'000'000);
  ASSERT_TRUE(sync(*a));
  auto row = cloud_row("読む");
  // Edits the one captured row, so changes add up from call to call, and writes it straight to the
  // backend. The row's updated_at and the card's changed_at move together.
  auto push_row = [&](std::int64_t updated, int interval, bool deleted) {
    row["updated_at"] = updated;
    row["card"]["interval_days"] = interval;
    row["card"]["changed_at"] = updated;
    row["deleted_at"] = deleted ? json(updated) : json(nullptr);
    ASSERT_TRUE(fake->put_rows("vocab_sync", kEmail, json::array({row})));
  };
  // The same change time: the greater card text wins (here the local one, interval 5 against 40),
  // the cursor still moves to it.
  push_row(1'700'000'000, 40, false);
  auto r = sync(*a);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->pulled, 0u);
  // The tie is settled by text and not by number: at the first differing character "5" is greater
  // than "4", so interval 5 beats 40. Any machine comparing the same two cards reaches the same
  // answer.
  EXPECT_EQ(a->store->get_vocab(a->id("読む"))->card.interval_days, 5u);
  EXPECT_GE(tessoru::sync::read_cursor(*a->store, "sync_cursor"), 1'700'000'000);
  push_row(1'700'000'005, 40, false);
  r = sync(*a);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->pulled, 1u);
  const auto word = a->store->get_vocab(a->id("読む"));
  EXPECT_EQ(word->card.interval_days, 40u);
  EXPECT_EQ(word->updated_at, 1'700'000'005);
  push_row(1'700'000'010, 40, true);
  r = sync(*a);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->pulled, 1u);
  EXPECT_EQ(a->id("読む"), 0);
  // A deletion that came from the cloud leaves no tombstone here, so this machine does not send it
  // back as its own.
  EXPECT_TRUE(a->store->tombstones().empty());
  EXPECT_EQ(r->words, 0u);
  EXPECT_EQ(r->pushed, 0u);
}

TEST_F(SyncRun, AnAnswerPastTheLimitFailsTheRun) {
  auto a = machine("huge", "machine-a");
  a->add("大きい");
  // 64 MiB and one byte of JSON white space: read whole, it would be a valid (empty) list.
  std::string huge(tessoru::sync::kMaxAnswerBytes - 1, ' ');
  huge = "[" + huge + "]";
  fake->add_fault({.method = "GET", .path = "/rest/v1/vocab_sync", .status = 200, .body = huge});
  auto r = sync(*a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "拉取失败:the answer is longer than 67108864 bytes");
}

TEST_F(SyncRun, CursorOverlap) {
  auto a = machine("cursor", "machine-a");
  // The pull starts 600 seconds before the stored cursor: 1000 gives 400. A result below zero, as
  // for 300, and a stored value that is negative or not a number all give 0.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc", "gt.0"}, {"300", "gt.0"}, {"1000", "gt.400"}, {"-5", "gt.0"}};
  for (const auto& [stored, since] : cases) {
    // Set anew for each case, because a run may store a cursor of its own.
    a->store->set_pref("sync_cursor", stored);
    fake->reset();
    ASSERT_TRUE(sync(*a));
    EXPECT_TRUE(has_prefix(
        targets(),
        "GET /rest/v1/vocab_sync?select=content_key,lang,card,updated_at,deleted_at&updated_at=" +
            since + "&"))
        << stored;
  }
}

TEST_F(SyncRun, UnreadableRowsMoveNoCursor) {
  auto a = machine("apply", "machine-a");
  a->add("x");
  a->stamp("x", 100);
  const auto local =
      tessoru::sync::local_key_map(a->store->all(Lang::ja), a->store->added_times(Lang::ja));
  auto row = [&](std::string key, std::int64_t at, json card) {
    return std::optional<tessoru::sync::CardRow>(
        {std::move(key), "ja", std::move(card), at, std::nullopt});
  };
  const json good =
      json::parse(R"({"ease":2.5,"interval_days":5,"reps":1,"lapses":0,"due_day":3})");
  // The word x stands at 100 and the cursor at 50. The unreadable card at 500 and the missing row
  // count for nothing, the unknown word at 300 moves the cursor without being applied, and x at
  // 200 is applied because 200 is newer than 100. Coming after 300, it does not pull the cursor
  // back.
  const std::vector<std::optional<tessoru::sync::CardRow>> rows = {
      row(content_key("ja", "x"), 500, "not a card"), std::nullopt,
      row(content_key("ja", "unknown"), 300, good), row(content_key("ja", "x"), 200, good)};
  const auto done = tessoru::sync::apply_pull(rows, local, *a->store, 50);
  EXPECT_EQ(done.applied, 1u);
  EXPECT_EQ(done.cursor, 300);
  EXPECT_EQ(a->store->get_vocab(a->id("x"))->card.interval_days, 5u);
}

TEST_F(SyncRun, BadMapEntriesAreSkippedAlone) {
  auto a = machine("skip", "machine-a");
  a->add("良い");
  ASSERT_TRUE(sync(*a));
  auto text = tessoru::sync::gunzip_text(*fake->object(kEmail, "content"));
  auto doc = json::parse(*text);
  // One entry has a malformed key, the other a proper key but an accent that is refused. Neither
  // may fail the run or keep 良い from being imported.
  doc["not-a-key"] = {{"lemma", "x"}};
  doc[content_key("ja", "悪い")] = {{"lemma", "悪い"}, {"accent", 999}};
  fake->put_object(kEmail, "content", "", *tessoru::sync::gzip(doc.dump()), "application/gzip");
  auto b = machine("skipper", "machine-b");
  auto report = sync(*b);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->imported, 1u);
  EXPECT_NE(b->id("良い"), 0);
}

TEST_F(SyncRun, ContentDownloadFailures) {
  auto a = machine("download", "machine-a");
  struct Case {
    std::string bytes;
    std::string prefix;
  };
  // One case for each stage: bytes that are not gzip, gzip whose text is not UTF-8, which is
  // refused before any JSON parsing, and valid JSON that is a list where an object is needed.
  const std::vector<Case> cases = {
      {"plain text", "解压内容失败:"},
      {*tessoru::sync::gzip("{\"a\":\xff}"), "解压内容失败:invalid UTF-8"},
      {*tessoru::sync::gzip("[1,2]"), "解析内容失败:"},
  };
  for (const auto& c : cases) {
    fake->put_object(kEmail, "content", "", c.bytes, "application/gzip");
    auto r = sync(*a);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(c.prefix)) << r.error();
  }
  // Past the download cap the body is not held.
  fake->put_object(kEmail, "content", "", std::string((1 << 20) + 1, 'z'), "application/gzip");
  // Calls the two download steps directly, so the cap is checked on fetch_object itself with a
  // body one byte over it.
  auto url = tessoru::sync::presign(a->session, "get", "content");
  ASSERT_TRUE(url);
  auto big = tessoru::sync::fetch_object(*url, 1 << 20);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "读取内容失败:内容超过 1 MiB 上限");
}

TEST_F(SyncRun, SpeechIsUploadedOnceAndThirtyARun) {
  auto a = machine("speech", "machine-a");
  for (int i = 0; i < 35; ++i) {
    const std::string lemma = "声" + std::to_string(i);
    a->add(lemma);
    // The file name must be the cache key of the word, since the sync finds a word's speech by
    // that name.
    const auto key = tessoru_tts_kokoro::tts_cache_key(lemma, "ja", "v1", true, 1.0f);
    std::ofstream(a->root / "tts-cache" / (key + ".pcm"), std::ios::binary) << "\xc0\x5d\0\0pcm";
  }
  auto off = a->options();
  off.upload_audio = false;
  fake->reset();
  auto silent = tessoru::sync::sync_now(env(), a->session, *a->store, off);
  ASSERT_TRUE(silent) << silent.error();
  EXPECT_EQ(silent->audio, 0u);
  // With the option off, no request body may even name the audio kind, so no upload URL is asked
  // for.
  for (const auto& l : fake->log()) EXPECT_EQ(l.body.find("\"audio\""), std::string::npos);

  auto first = sync(*a);
  ASSERT_TRUE(first) << first.error();
  // 35 files at 30 a run take two runs, 30 and then 5. The third sends none, so what was uploaded
  // is remembered between runs.
  EXPECT_EQ(first->audio, 30u);
  auto second = sync(*a);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->audio, 5u);
  auto third = sync(*a);
  EXPECT_EQ(third->audio, 0u);
  std::size_t audio_objects = 0;
  for (const auto& o : fake->objects()) audio_objects += o.kind == "audio";
  EXPECT_EQ(audio_objects, 35u);
  EXPECT_EQ(cloud_map().at(content_key("ja", "声0")).audio,
            tessoru_tts_kokoro::tts_cache_key("声0", "ja", "v1", true, 1.0f));

  // A new start for the account offers everything again; a refused presign of the first speech
  // file fails the run after the cards, the map and the cursor were synchronised.
  tessoru::sync::restart_card_progress(*a->store);
  fake->reset();
  // The first two presign requests, for reading and for writing the map, pass; the third, for the
  // first speech file, gets the 503.
  fake->add_fault({.method = "POST",
                   .path = "/functions/v1/r2-presign",
                   .status = 503,
                   .body = "busy",
                   .skip = 2});
  auto failed = sync(*a);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "换签名 URL 失败(503) busy");
  EXPECT_TRUE(has_prefix(targets(), "POST /rest/v1/vocab_sync?on_conflict=user_id,content_key"));
  EXPECT_TRUE(has_prefix(targets(), "PUT /storage/"));
  // The statistics come after the speech files, so a run that fails there never asks for them.
  EXPECT_FALSE(has_prefix(targets(), "GET /rest/v1/stat_sync"));
}

}  // namespace
