#pragma once
// A machine of the sync tests: its own data root with a real SQLite store, its own machine
// identifier, and a signed-in session against the loopback backend. Change times are set by the
// test (`stamp`), so that which change is newer never depends on the wall clock's second.

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "store/sqlite_store.h"
#include "sync/backend_fixture.h"
#include "sync/sync_run.h"

namespace tessoru_sync_test {

using tessoru_core::lang::Lang;

struct Machine {
  Machine(const std::string& name, const std::string& id)
      : root(std::filesystem::temp_directory_path() /
             ("tessoru-sync-" + name + "-" + std::to_string(::getpid()))),
        machine_id(id) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "tts-cache");
    store = std::move(*tessoru_store::SqliteStore::open(root / "tessoru.db"));
  }
  ~Machine() {
    store.reset();
    std::filesystem::remove_all(root);
  }

  tessoru::sync::RunOptions options() const {
    return {root / "tts-cache", /*upload_audio=*/true, nullptr, machine_id};
  }

  std::int64_t add(const std::string& lemma, const std::string& example = "",
                   const std::string& gloss = "") {
    std::optional<std::int64_t> sentence;
    if (!example.empty())
      sentence = store->save_clip_at(example, Lang::ja, "手动", 1, std::nullopt);
    return store->add({lemma, "", gloss, Lang::ja, sentence}, 1).value_or(0);
  }
  std::int64_t id(const std::string& lemma) { return store->vocab_id(Lang::ja, lemma).value_or(0); }

  // Sets the change time of a word (and, with `saved`, the time it was saved here), or the deletion
  // time of its tombstone.
  void stamp(const std::string& lemma, std::int64_t t) { sql("vocab", "updated_at", lemma, t); }
  void stamp_saved(const std::string& lemma, std::int64_t t) { sql("vocab", "added_at", lemma, t); }
  void stamp_tombstone(const std::string& lemma, std::int64_t t) {
    sql("sync_tombstone", "deleted_at", lemma, t);
  }

  std::filesystem::path root;
  std::string machine_id;
  std::shared_ptr<tessoru_store::SqliteStore> store;
  tessoru::sync::Session session;

 private:
  void sql(const std::string& table, const std::string& column, const std::string& lemma,
           std::int64_t t) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((root / "tessoru.db").c_str(), &db), SQLITE_OK);
    const std::string q = "UPDATE " + table + " SET " + column + " = ?1 WHERE lemma = ?2";
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, q.c_str(), -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_int64(st, 1, t);
    sqlite3_bind_text(st, 2, lemma.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    EXPECT_EQ(sqlite3_changes(db), 1) << table << " " << lemma;
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
};

// The loopback backend and machines signed in to one account.
class SyncTest : public BackendTest {
 protected:
  std::unique_ptr<Machine> machine(const std::string& name, const std::string& id) {
    auto m = std::make_unique<Machine>(name, id);
    m->session = signed_in();
    return m;
  }

  std::expected<tessoru::sync::SyncReport, std::string> sync(Machine& m) {
    return tessoru::sync::sync_now(env(), m.session, *m.store, m.options());
  }
};

}  // namespace tessoru_sync_test
