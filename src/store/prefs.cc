// Preferences, the transcription cache and the model-made example sentences.

#include "store/ops.h"
#include "store/sqlite_store.h"

namespace tessoru_store {

using tessoru_core::lang::lang_text;

std::optional<std::string> SqliteStore::get_pref(std::string_view key) {
  return db_.with_or(std::optional<std::string>{}, [&](Db& db) {
    // A missing key and a failed read both give nothing, while a stored empty value comes back as
    // an empty string.
    return ops::text(db, "SELECT value FROM pref WHERE key = ?1", key);
  });
}

bool SqliteStore::set_pref(std::string_view key, std::string_view value) {
  return db_.with_or(false, [&](Db& db) {
    // The upsert keeps one row per key and replaces the value of an existing one.
    return ops::ran(db,
                    "INSERT INTO pref(key, value) VALUES(?1, ?2) "
                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                    key, value);
  });
}

bool SqliteStore::delete_pref(std::string_view key) {
  // The answer tells whether the statement ran, not whether a row went away, so deleting an absent
  // key also gives true.
  return db_.with_or(false,
                     [&](Db& db) { return ops::ran(db, "DELETE FROM pref WHERE key = ?1", key); });
}

std::optional<std::string> SqliteStore::asr_cache_get(std::string_view key) {
  return db_.with_or(std::optional<std::string>{}, [&](Db& db) {
    return ops::text(db, "SELECT json FROM asr_cache WHERE key = ?1", key);
  });
}

bool SqliteStore::asr_cache_put(std::string_view key, std::string_view json) {
  return db_.with_or(false, [&](Db& db) {
    // The time is set on insert and on overwrite alike, so updated_at is the time of the last put;
    // asr_cache_get does not change it.
    return ops::ran(db,
                    "INSERT INTO asr_cache(key, json, updated_at) "
                    "VALUES(?1, ?2, CAST(strftime('%s','now') AS INTEGER)) "
                    "ON CONFLICT(key) DO UPDATE SET json = ?2, "
                    "updated_at = CAST(strftime('%s','now') AS INTEGER)",
                    key, json);
  });
}

std::optional<std::string> SqliteStore::get_ai_sentence(Lang lang, std::string_view lemma) {
  return db_.with_or(std::optional<std::string>{}, [&](Db& db) {
    // Language and lemma together form the key, so the same spelling in two languages has separate
    // sentences.
    return ops::text(db, "SELECT sentence FROM ai_sentence WHERE lang = ?1 AND lemma = ?2",
                     lang_text(lang), lemma);
  });
}

bool SqliteStore::put_ai_sentence(Lang lang, std::string_view lemma, std::string_view sentence) {
  return db_.with_or(false, [&](Db& db) {
    // A new sentence replaces the stored one. The conflict target relies on the table's primary
    // key (lang, lemma); SQLite rejects the statement if no unique key matches it.
    return ops::ran(db,
                    "INSERT INTO ai_sentence(lang, lemma, sentence) VALUES(?1, ?2, ?3) "
                    "ON CONFLICT(lang, lemma) DO UPDATE SET sentence = excluded.sentence",
                    lang_text(lang), lemma, sentence);
  });
}

}  // namespace tessoru_store
