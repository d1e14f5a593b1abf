// A seeded model-based test of the sync: three machines (data roots with real SQLite stores, each
// with its own clock off true time by up to 300 s) and the loopback backend, in both of its row
// rules, take thousands of random steps: add, review, edit a gloss, rename, delete, save again,
// import a word list on an empty machine, go offline and online, and sync one machine at a time,
// with pauses of 0 to 3,600 s (same-second steps included). Then every machine syncs twice in turn
// and the outcome is checked against a record of what happened in true time:
//   (1) every machine and the cloud hold the same words with the same cards;
//   (2) a word removed (deleted or renamed away) more than 600 s after its last save is nowhere,
//   and
//       one saved more than 600 s after its last removal is everywhere;
//   (3) a word's card is the card of its last review whenever that review came more than 600 s
//       after every change of the word on another machine and after its last removal;
//   (4) a word that was ever reviewed and never removed does not end with a card never reviewed.
// TESSORU_SYNC_MODEL_STEPS sets the number of steps (default 2,000); a failure names its seed, and
// TESSORU_SYNC_MODEL_SEEDS (below) runs others.

#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/srs.h"
#include "fakes/cloud_backend_fake.h"
#include "store/sqlite_store.h"
#include "sync/content_map.h"
#include "sync/records.h"
#include "sync/session.h"
#include "sync/sync_run.h"

namespace {

using tessoru_core::lang::Lang;
using tessoru_core::srs::Card;
using tessoru_fakes::UpsertRule;

constexpr const char* kEmail = "learner@example.com";
constexpr const char* kPassword = "model-pass";
constexpr std::int64_t kStart = 1'900'000'000;
constexpr std::int64_t kSkewWindow = 600;

const std::vector<std::string> kLemmas = {"食べる", "飲む", "見る", "聞く", "話す",
                                          "読む",   "書く", "行く", "来る", "寝る"};

class NoTokens : public tessoru::sync::TokenStore {
 public:
  std::optional<std::string> load() override { return std::nullopt; }
  void save(std::string_view) override {}
  void erase() override {}
};

// One machine: its data root, store, clock offset and session.
struct Node {
  Node(const std::filesystem::path& dir, int index, std::int64_t offset, const std::int64_t* now)
      : root(dir / ("m" + std::to_string(index))),
        id("machine-" + std::to_string(index)),
        offset(offset),
        true_now(now) {
    std::filesystem::create_directories(root / "tts-cache");
    store = std::move(*tessoru_store::SqliteStore::open(root / "tessoru.db"));
    db_ok = sqlite3_open((root / "tessoru.db").c_str(), &db) == SQLITE_OK;
  }
  ~Node() {
    sqlite3_close(db);
    store.reset();
  }
  std::int64_t clock() const { return *true_now + offset; }
  tessoru::sync::SessionEnv env() {
    tessoru::sync::SessionEnv e;
    e.tokens = &tokens;
    e.clock.unix_secs = [this] { return clock(); };
    return e;
  }
  // Sets a column of the rows of a lemma to this machine's clock (the store stamps wall-clock
  // time).
  void stamp(const char* table, const char* column, const std::string& lemma) {
    const std::string q =
        std::string("UPDATE ") + table + " SET " + column + " = ?1 WHERE lemma = ?2";
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, q.c_str(), -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_int64(st, 1, clock());
    sqlite3_bind_text(st, 2, lemma.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
  std::optional<tessoru_core::vocab::VocabItem> word(const std::string& lemma) {
    return store->find_vocab(Lang::ja, lemma);
  }

  std::filesystem::path root;
  std::string id;
  std::int64_t offset;
  const std::int64_t* true_now;
  std::unique_ptr<tessoru_store::SqliteStore> store;
  sqlite3* db = nullptr;
  bool db_ok = false;
  NoTokens tokens;
  tessoru::sync::Session session;
  bool online = true;
};

// What happened to one lemma, in true time.
struct Event {
  enum class Kind { save, review, remove } kind;
  int machine = 0;
  std::int64_t at = 0;
  Card card;  // review: the card it produced
};

Card comparable(Card c) {
  c.relearn_at_minute = 0;
  return c;
}

std::string describe(const Card& c) {
  return "{ease " + std::to_string(c.ease) + ", interval " + std::to_string(c.interval_days) +
         ", reps " + std::to_string(c.reps) + ", lapses " + std::to_string(c.lapses) + ", due " +
         std::to_string(c.due_day) + "}";
}

int model_steps() {
  if (const char* v = std::getenv("TESSORU_SYNC_MODEL_STEPS")) {
    const int n = std::atoi(v);
    if (n > 0) return n;
  }
  return 2'000;
}

struct Param {
  UpsertRule rule;
  std::uint32_t seed;
};

class SyncModel : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("tessoru-sync-model-" + std::to_string(::getpid()) + "-" +
           std::to_string(GetParam().seed) + (GetParam().rule == UpsertRule::newer ? "n" : "a"));
    std::filesystem::remove_all(dir);
    tessoru_fakes::CloudBackendFake::Options options;
    options.clock = [] { return kStart; };  // tokens never expire at the backend
    fake = std::make_unique<tessoru_fakes::CloudBackendFake>(options);
    fake->configure({.upsert = GetParam().rule});
    fake->add_user(kEmail, kPassword);
    ::setenv("TESSORU_SUPABASE_URL", fake->base_url().c_str(), 1);
    ::setenv("TESSORU_SUPABASE_ANON_KEY", fake->anon_key().c_str(), 1);
  }
  void TearDown() override {
    nodes.clear();
    fake.reset();
    ::unsetenv("TESSORU_SUPABASE_URL");
    ::unsetenv("TESSORU_SUPABASE_ANON_KEY");
    std::filesystem::remove_all(dir);
  }

  std::filesystem::path dir;
  std::unique_ptr<tessoru_fakes::CloudBackendFake> fake;
  std::vector<std::unique_ptr<Node>> nodes;
};

TEST_P(SyncModel, MachinesConvergeAndLoseNoReview) {
  const std::uint32_t seed = GetParam().seed;
  SCOPED_TRACE("seed " + std::to_string(seed) +
               (GetParam().rule == UpsertRule::newer ? " (newer)" : " (always)"));
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
  std::int64_t now = kStart;
  for (int i = 0; i < 3; ++i) {
    const std::int64_t offset = static_cast<std::int64_t>(pick(601)) - 300;
    nodes.push_back(std::make_unique<Node>(dir, i, offset, &now));
    ASSERT_TRUE(nodes.back()->db_ok);
    auto s = tessoru::sync::sign_in(nodes.back()->env(), kEmail, kPassword);
    ASSERT_TRUE(s) << s.error();
    nodes.back()->session = *s;
  }
  std::map<std::string, std::vector<Event>> history;
  std::set<std::string> renamed_to;
  const auto sync = [&](int m) {
    Node& n = *nodes[m];
    auto r = tessoru::sync::sync_now(n.env(), n.session, *n.store,
                                     {n.root / "tts-cache", false, nullptr, n.id});
    ASSERT_TRUE(r) << "seed " << seed << ": sync of " << n.id << ": " << r.error();
  };
  const auto save = [&](int m, const std::string& lemma) {
    Node& n = *nodes[m];
    const bool held = n.word(lemma).has_value();
    ASSERT_TRUE(n.store->add({lemma, "", "", Lang::ja, std::nullopt}, 19'000 + now / 86'400));
    if (!held) n.stamp("vocab", "updated_at", lemma);
    n.stamp("vocab", "added_at", lemma);
    history[lemma].push_back({Event::Kind::save, m, now, {}});
  };

  const int steps = model_steps();
  for (int step = 0; step < steps; ++step) {
    const int wait = pick(10);
    now += wait < 2 ? 0 : wait < 5 ? pick(60) : pick(3'601);
    const int m = pick(3);
    Node& n = *nodes[m];
    const std::string& lemma =
        kLemmas[static_cast<std::size_t>(pick(static_cast<int>(kLemmas.size())))];
    const auto held = n.word(lemma);
    switch (pick(12)) {
      case 0:
      case 1:
        save(m, lemma);
        break;
      case 2:
      case 3:
      case 4: {
        if (!held) break;
        const auto grade = static_cast<tessoru_core::srs::Grade>(pick(4));
        const Card card =
            tessoru_core::srs::schedule(held->card, grade, 19'000 + now / 86'400, now / 60);
        ASSERT_TRUE(n.store->update_card(held->id, card));
        n.stamp("vocab", "updated_at", lemma);
        history[lemma].push_back({Event::Kind::review, m, now, card});
        break;
      }
      case 5:
        if (held) {
          ASSERT_TRUE(n.store->update_vocab(held->id, lemma, "", "gloss " + std::to_string(step)));
        }
        break;
      case 6: {
        if (!held) break;
        const std::string& to =
            kLemmas[static_cast<std::size_t>(pick(static_cast<int>(kLemmas.size())))];
        if (to == lemma || n.word(to)) break;
        ASSERT_TRUE(n.store->update_vocab(held->id, to, "", held->gloss));
        n.stamp("sync_tombstone", "deleted_at", lemma);
        n.stamp("vocab", "added_at", to);
        history[lemma].push_back({Event::Kind::remove, m, now, {}});
        history[to].push_back({Event::Kind::save, m, now, {}});
        renamed_to.insert(to);
        break;
      }
      case 7:
        if (!held) break;
        ASSERT_TRUE(n.store->remove_vocab(held->id));
        n.stamp("sync_tombstone", "deleted_at", lemma);
        history[lemma].push_back({Event::Kind::remove, m, now, {}});
        break;
      case 8:
        if (n.store->vocab_count(Lang::ja) != 0) break;
        for (int k = 0; k < 4; ++k) {
          save(m, kLemmas[static_cast<std::size_t>(pick(static_cast<int>(kLemmas.size())))]);
        }
        break;
      case 9:
        n.online = !n.online;
        break;
      default:
        if (n.online) sync(m);
        break;
    }
    if (HasFatalFailure()) return;
  }
  for (auto& n : nodes) n->online = true;
  for (int round = 0; round < 2; ++round) {
    for (int m = 0; m < 3; ++m) {
      now += 1;
      sync(m);
      if (HasFatalFailure()) return;
    }
  }

  // (1) The same words and cards everywhere, the cloud included.
  std::map<std::string, Card> held;
  for (const auto& w : nodes[0]->store->all(Lang::ja)) held[w.lemma] = comparable(w.card);
  for (int m = 1; m < 3; ++m) {
    std::map<std::string, Card> other;
    for (const auto& w : nodes[m]->store->all(Lang::ja)) other[w.lemma] = comparable(w.card);
    EXPECT_EQ(other, held) << "seed " << seed << ": machine " << m << " differs from machine 0";
  }
  std::map<std::string, Card> cloud;
  for (const auto& row : fake->rows("vocab_sync")) {
    if (!row["deleted_at"].is_null()) continue;
    auto r = tessoru::sync::card_row_from(row);
    ASSERT_TRUE(r);
    for (const auto& lemma : kLemmas) {
      if (tessoru::sync::content_key("ja", lemma) != r->content_key) continue;
      if (auto card = tessoru::sync::card_from_json(r->card)) cloud[lemma] = *card;
    }
  }
  for (const auto& [lemma, card] : held) {
    ASSERT_TRUE(cloud.contains(lemma)) << "seed " << seed << ": no live cloud row for " << lemma;
    EXPECT_EQ(cloud.at(lemma), card) << "seed " << seed << ": cloud card of " << lemma;
  }

  for (const auto& [lemma, events] : history) {
    std::optional<std::int64_t> last_save, last_remove;
    const Event* last_review = nullptr;
    bool ever_reviewed = false;
    for (const auto& e : events) {
      if (e.kind == Event::Kind::save) last_save = e.at;
      if (e.kind == Event::Kind::remove) last_remove = e.at;
      if (e.kind == Event::Kind::review) {
        last_review = &e;
        ever_reviewed = true;
      }
    }
    const bool present = held.contains(lemma);
    // (2)
    if (last_remove && (!last_save || *last_remove > *last_save + kSkewWindow)) {
      EXPECT_FALSE(present) << "seed " << seed << ": " << lemma << " removed at "
                            << *last_remove - kStart << " is still held";
    }
    if (last_save && (!last_remove || *last_save > *last_remove + kSkewWindow)) {
      EXPECT_TRUE(present) << "seed " << seed << ": " << lemma << " saved at "
                           << *last_save - kStart << " is gone";
      if (!present && std::getenv("TESSORU_SYNC_MODEL_TRACE")) {
        for (const auto& e : events) {
          std::fprintf(stderr, "  %s m%d at %lld\n",
                       e.kind == Event::Kind::save     ? "save"
                       : e.kind == Event::Kind::review ? "review"
                                                       : "remove",
                       e.machine, static_cast<long long>(e.at - kStart));
        }
      }
    }
    if (!present) continue;
    // (3)
    if (last_review && (!last_remove || last_review->at > *last_remove + kSkewWindow)) {
      bool clear = true;
      for (const auto& e : events) {
        if (&e != last_review && e.machine != last_review->machine &&
            e.at + kSkewWindow >= last_review->at) {
          clear = false;
        }
      }
      if (clear && !renamed_to.contains(lemma)) {
        EXPECT_EQ(held.at(lemma), comparable(last_review->card))
            << "seed " << seed << ": " << lemma << " holds " << describe(held.at(lemma))
            << ", its last review at " << last_review->at - kStart << " on machine "
            << last_review->machine << " made " << describe(last_review->card);
      }
    }
    // (4)
    if (ever_reviewed && !last_remove && !renamed_to.contains(lemma)) {
      EXPECT_TRUE(tessoru::sync::reviewed(held.at(lemma)))
          << "seed " << seed << ": " << lemma << " was reviewed but holds a new card";
    }
  }
}

// The seeds: fixed ones (13 and 74 ran into faults the others missed), or the range FROM-TO of
// TESSORU_SYNC_MODEL_SEEDS (one seed alone reruns a failure).
std::vector<Param> params() {
  std::vector<std::uint32_t> seeds = {11u, 13u, 74u, 2026u, 90'001u};
  if (const char* range = std::getenv("TESSORU_SYNC_MODEL_SEEDS")) {
    unsigned long from = 0, to = 0;
    const int got = std::sscanf(range, "%lu-%lu", &from, &to);
    if (got >= 1) {
      if (got == 1) to = from;
      seeds.clear();
      for (unsigned long seed = from; seed <= to && seed <= UINT32_MAX; ++seed)
        seeds.push_back(static_cast<std::uint32_t>(seed));
    }
  }
  std::vector<Param> out;
  for (UpsertRule rule : {UpsertRule::newer, UpsertRule::always}) {
    for (std::uint32_t seed : seeds) out.push_back({rule, seed});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncModel, ::testing::ValuesIn(params()), [](const auto& info) {
  return std::string(info.param.rule == UpsertRule::newer ? "Newer" : "Always") +
         std::to_string(info.param.seed);
});

}  // namespace
