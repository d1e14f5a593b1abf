#include "sync/sync_run.h"

#include "base/curl_api.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <span>

#include <fmt/format.h>

#include "base/json_writer.h"
#include "base/threads.h"
#include "base/unicode.h"
#include "store/sqlite_store.h"
#include "sync/backend.h"
#include "sync/progress_prefs.h"
#include "sync/request.h"
#include "sync/stats_sync.h"
#include "sync/storage.h"

namespace tessoru::sync {
namespace {

using tessoru_core::lang::Lang;
using tessoru_store::SqliteStore;

constexpr std::int64_t kOverlap = 600;
constexpr std::size_t kFetchBatch = 100;
constexpr std::size_t kAudioPerRun = 30;
constexpr std::size_t kImportBatch = 500;
constexpr std::string_view kCardColumns = "select=content_key,lang,card,updated_at,deleted_at";
constexpr std::string_view kMerge = "resolution=merge-duplicates,return=minimal";

// Called only once tessoru_base::curl::api() has answered the library.
const tessoru_base::curl::Api& curl_lib() {
  return **tessoru_base::curl::api();
}

struct CurlFree {
  void operator()(char* p) const { curl_lib().curl_free(p); }
};

std::string percent_encoded(std::string_view s) {
  if (!tessoru_base::curl::api()) return {};  // the request that carries it fails the same way
  std::unique_ptr<char, CurlFree> out(
      curl_lib().curl_easy_escape(nullptr, s.data(), static_cast<int>(s.size())));
  return out ? std::string(out.get()) : std::string();
}

// A REST call with the bearer token; a transport failure as "{prefix}:{error}".
std::expected<tessoru_base::http::Response, std::string> rest(const Session& s, std::string method,
                                                              std::string path,
                                                              std::optional<std::string> json,
                                                              std::string prefer,
                                                              std::string_view prefix) {
  Call call{std::move(method), std::move(path), std::move(json), s.access_token, std::move(prefer)};
  auto res = send(std::move(call));
  if (!res) return std::unexpected(fmt::format("{}:{}", prefix, res.error()));
  return res;
}

std::string refused(std::string_view prefix, const tessoru_base::http::Response& r) {
  return fmt::format("{}({}) {}", prefix, r.status, r.body);
}

// Which of a cloud row and the local word of its key wins; nothing when the row's card does not
// read (the row is then skipped).
enum class Winner { remote, local, same };

std::string card_text(const Card& card) {
  tessoru_base::json::Writer w;
  write_card_json(w, card);
  return w.take();
}

std::optional<Winner> decide(const LocalWord& local, const CardRow& row,
                             std::optional<Card>& card) {
  if (row.deleted_at) return local.added_at > *row.deleted_at ? Winner::local : Winner::remote;
  card = card_from_json(row.card);
  if (!card) return std::nullopt;
  const bool remote_reviewed = reviewed(*card);
  if (remote_reviewed != reviewed(local.card))
    return remote_reviewed ? Winner::remote : Winner::local;
  const std::int64_t changed = changed_at(row);
  if (changed != local.updated_at)
    return changed > local.updated_at ? Winner::remote : Winner::local;
  Card local_card = local.card;
  local_card.relearn_at_minute = card->relearn_at_minute;  // never sent
  if (local_card == *card) return Winner::same;
  const std::string remote_text = card_text(*card);
  const std::string local_text = card_text(local.card);
  if (remote_text == local_text) return Winner::same;
  return remote_text > local_text ? Winner::remote : Winner::local;
}

LocalKeyMap local_words(SqliteStore& store, const std::vector<VocabItem>& words,
                        ContentKeys& keys) {
  LocalKeyMap out = local_key_map(words, keys);
  const auto times = store.sync_times(Lang::ja);
  for (auto& [key, word] : out) {
    if (auto t = times.find(word.id); t != times.end()) {
      word.added_at = t->second.first;
      word.sync_stamp = t->second.second;
    }
  }
  return out;
}

// The card rows of a batch of keys (all of them valid content keys).
std::expected<std::vector<std::optional<CardRow>>, std::string> fetch_cards(
    const Session& s, const std::vector<std::string>& keys) {
  std::string list;
  for (const auto& k : keys) {
    if (!list.empty()) list += ',';
    list += k;
  }
  auto res =
      rest(s, "GET", fmt::format("/rest/v1/vocab_sync?{}&content_key=in.({})", kCardColumns, list),
           std::nullopt, "", "取卡片失败");
  if (!res) return std::unexpected(res.error());
  if (!res->ok()) return std::unexpected(refused("取卡片失败", *res));
  auto rows = read_card_rows(res->body);
  if (!rows) return std::unexpected("解析失败:" + rows.error());
  return rows;
}

// The rows of many keys, 100 a request in sorted order; when several rows carry one key, the last.
std::expected<std::map<std::string, CardRow>, std::string> fetch_rows(
    const Session& s, std::vector<std::string> keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::map<std::string, CardRow> fetched;
  for (std::size_t at = 0; at < keys.size(); at += kFetchBatch) {
    const std::vector<std::string> batch(
        keys.begin() + static_cast<std::ptrdiff_t>(at),
        keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), at + kFetchBatch)));
    auto rows = fetch_cards(s, batch);
    if (!rows) return std::unexpected(rows.error());
    for (auto& row : *rows) {
      if (row) fetched.insert_or_assign(row->content_key, std::move(*row));
    }
  }
  return fetched;
}

// Step 1. Each deletion is stamped newer than the cloud row it replaces (read first), so that a
// backend keeping only newer rows takes it; a key the cloud has no row for gets a deleted row, so
// that a machine that still holds the word and sends it later does not bring it back.
std::expected<std::int64_t, std::string> push_deletions(const Session& s, SqliteStore& store,
                                                        std::int64_t now) {
  const auto tombs = store.tombstones();
  std::int64_t newest = 0;
  if (tombs.empty()) return newest;
  std::vector<std::string> keys;
  for (const auto& t : tombs) keys.push_back(content_key(t.lang, t.lemma));
  auto cloud = fetch_rows(s, keys);
  if (!cloud) return std::unexpected("推送删除失败:" + cloud.error());
  for (const auto& t : tombs) {
    const std::string key = content_key(t.lang, t.lemma);
    const auto found = cloud->find(key);
    // Nothing to send when the word was saved again elsewhere after it was deleted here (it stays,
    // and comes back here), or deleted elsewhere as late or later (that time stays: an earlier one
    // would lose to a save made between the two deletions and bring the word back).
    if (found != cloud->end()) {
      const CardRow& row = found->second;
      if (row.deleted_at ? *row.deleted_at >= t.deleted_at : saved_at(row) > t.deleted_at) continue;
    }
    std::int64_t stamp = now;
    if (found != cloud->end()) {
      stamp = std::max(stamp, found->second.updated_at + 1);
    }
    newest = std::max(newest, stamp);
    tessoru_base::json::Writer body;
    std::expected<tessoru_base::http::Response, std::string> res;
    if (found != cloud->end()) {
      const std::string path = fmt::format("/rest/v1/vocab_sync?content_key=eq.{}&lang=eq.{}", key,
                                           percent_encoded(t.lang));
      body.begin_object().field("deleted_at", t.deleted_at).field("updated_at", stamp).end_object();
      res = rest(s, "PATCH", path, body.take(), "return=minimal", "推送删除失败");
    } else {
      body.begin_array()
          .begin_object()
          .field("content_key", key)
          .field("lang", t.lang)
          .key("card")
          .begin_object()
          .end_object()
          .field("updated_at", stamp)
          .field("deleted_at", t.deleted_at)
          .end_object()
          .end_array();
      res = rest(s, "POST", "/rest/v1/vocab_sync?on_conflict=user_id,content_key", body.take(),
                 std::string(kMerge), "推送删除失败");
    }
    if (!res) return std::unexpected(res.error());
    if (!res->ok()) return std::unexpected(refused("推送删除失败", *res));
  }
  store.clear_tombstones(tombs);
  return newest;
}

// Step 2.
std::expected<ContentMap, std::string> download_map(const Session& s) {
  auto url = presign(s, "get", "content");
  if (!url) return std::unexpected(url.error());
  auto got = fetch_object(*url, kMaxMapBytes);
  if (!got) return std::unexpected(got.error());
  if (got->status == 404) return ContentMap{};
  if (got->status < 200 || got->status > 299) {
    return std::unexpected(fmt::format("拉取内容失败({})", got->status));
  }
  auto text = gunzip_text(got->bytes);
  if (!text) return std::unexpected("解压内容失败:" + text.error());
  auto map = parse_map(*text);
  if (!map) return std::unexpected("解析内容失败:" + map.error());
  return std::move(map->entries);
}

struct ImportResult {
  std::uint64_t imported = 0;
  std::int64_t newest = 0;     // the newest stamp among the rows fetched
  std::set<std::string> lost;  // fresh local words whose cloud row lost to them
  bool wrote = false;          // whether any word was written (the words read before are stale)
};

// Step 3: the cloud-only words, and the cloud rows of words saved here since the last upload that
// hold no review yet (a word saved again here takes the cloud's history rather than wiping it).
std::expected<ImportResult, std::string> import_missing(const Session& s, SqliteStore& store,
                                                        const ContentMap& remote,
                                                        const LocalKeyMap& local,
                                                        std::int64_t today, std::int64_t sent) {
  ImportResult out;
  std::vector<std::string> missing;
  std::vector<std::string> fresh;
  for (const auto& [key, entry] : remote) {
    const auto found = local.find(key);
    if (found == local.end()) {
      if (!tessoru_base::unicode::trim(entry.lemma).empty()) missing.push_back(key);
    } else if (!reviewed(found->second.card) &&
               (found->second.added_at >= sent || found->second.updated_at >= sent)) {
      fresh.push_back(key);
    }
  }
  std::sort(missing.begin(), missing.end());
  std::vector<std::string> keys = missing;
  keys.insert(keys.end(), fresh.begin(), fresh.end());
  auto fetched = fetch_rows(s, std::move(keys));
  if (!fetched) return std::unexpected(fetched.error());
  std::vector<std::optional<CardRow>> fresh_rows;
  for (const auto& [key, row] : *fetched) out.newest = std::max(out.newest, row.updated_at);
  for (const auto& key : fresh) {
    if (auto row = fetched->find(key); row != fetched->end()) fresh_rows.emplace_back(row->second);
  }
  const PullResult taken = apply_pull(fresh_rows, local, store, 0);
  out.lost = taken.lost;
  // Only the stamps of rows that match their words written: the words read before still hold.
  out.wrote = taken.applied > 0 || taken.resaved > 0;
  std::vector<tessoru_store::SyncedWord> words;
  for (const auto& key : missing) {
    auto row = fetched->find(key);
    if (row == fetched->end() || row->second.deleted_at) continue;
    const auto card = card_from_json(row->second.card);
    if (!card) continue;
    const ContentEntry& entry = remote.at(key);
    words.push_back({{entry.lemma, entry.reading, entry.gloss, Lang::ja, std::nullopt},
                     entry.example,
                     *card,
                     changed_at(row->second),
                     row->second.updated_at,
                     saved_at(row->second)});
  }
  out.wrote = out.wrote || !words.empty();
  // A few hundred words a transaction: quick to write, and the store is never held for long.
  for (std::size_t at = 0; at < words.size(); at += kImportBatch) {
    const auto batch = std::span(words).subspan(at, std::min(kImportBatch, words.size() - at));
    for (bool saved : store.import_synced(batch, today)) out.imported += saved ? 1 : 0;
  }
  return out;
}

struct Pulled {
  PullResult done;
  std::int64_t newest = 0;  // the newest stamp among the rows received
};

// Step 6, against the local words as `local` holds them.
std::expected<Pulled, std::string> pull_changes(const Session& s, SqliteStore& store,
                                                const LocalKeyMap& local) {
  const std::int64_t cursor = read_cursor(store, kSyncCursor);
  const std::int64_t since = std::max<std::int64_t>(0, cursor - kOverlap);
  auto res = rest(s, "GET",
                  fmt::format("/rest/v1/vocab_sync?{}&updated_at=gt.{}&order=updated_at.asc",
                              kCardColumns, since),
                  std::nullopt, "", "拉取失败");
  if (!res) return std::unexpected(res.error());
  if (!res->ok()) return std::unexpected(refused("拉取进度失败", *res));
  auto rows = read_card_rows(res->body);
  if (!rows) return std::unexpected("解析失败:" + rows.error());
  Pulled out;
  out.newest = cursor;
  for (const auto& row : *rows) {
    if (row) out.newest = std::max(out.newest, row->updated_at);
  }
  out.done = apply_pull(*rows, local, store, cursor);
  if (out.done.cursor > cursor) write_cursor(store, kSyncCursor, out.done.cursor);
  return out;
}

// Step 4: every card; those changed or saved since the last upload, and those whose cloud row lost
// here, stamped `stamp`.
std::expected<std::uint64_t, std::string> push_cards(const Session& s, SqliteStore& store,
                                                     const std::vector<VocabItem>& words,
                                                     std::int64_t sent,
                                                     const std::set<std::string>& lost,
                                                     std::int64_t stamp, ContentKeys& keys) {
  if (words.empty()) return 0;
  tessoru_base::json::Writer w;
  std::vector<std::pair<std::int64_t, std::int64_t>> stamped;
  w.begin_array();
  const auto times = store.sync_times(Lang::ja);
  for (const auto& word : words) {
    const auto found = times.find(word.id);
    const std::int64_t added = found == times.end() ? 0 : found->second.first;
    const std::int64_t known = found == times.end() ? 0 : found->second.second;
    const std::string& key = keys.of(word.lemma);
    const bool changed =
        word.updated_at >= sent || added >= sent || known == 0 || lost.contains(key);
    const std::int64_t row_stamp =
        changed ? std::max(stamp, word.updated_at) : std::max(known, word.updated_at);
    if (changed) stamped.emplace_back(word.id, row_stamp);
    write_card_row(w, word, key, row_stamp, added);
  }
  w.end_array();
  auto res = rest(s, "POST", "/rest/v1/vocab_sync?on_conflict=user_id,content_key", w.take(),
                  std::string(kMerge), "推送失败");
  if (!res) return std::unexpected(res.error());
  if (!res->ok()) return std::unexpected(refused("推送进度失败", *res));
  (void)store.set_sync_stamps(stamped);
  return words.size();
}

// Step 5, the map serialised and compressed already (`packed`).
std::expected<void, std::string> upload_map(const Session& s,
                                            std::expected<std::string, std::string> packed) {
  if (!packed) return std::unexpected("压缩失败:" + packed.error());
  auto url = presign(s, "put", "content");
  if (!url) return std::unexpected(url.error());
  auto status = put_object(*url, std::move(*packed), "application/gzip");
  if (!status) return std::unexpected("上传内容失败:" + status.error());
  if (*status < 200 || *status > 299)
    return std::unexpected(fmt::format("上传内容失败({})", *status));
  return {};
}

bool hex_only(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Step 7: speech files not yet uploaded for the account, at most 30 a run.
std::expected<std::uint64_t, std::string> upload_audio(const Session& s, SqliteStore& store,
                                                       const ContentMap& map,
                                                       const std::filesystem::path& cache_dir) {
  std::set<std::string> sent = read_audio_sent(store);
  std::set<std::string> wanted;
  for (const auto& [key, entry] : map) {
    if (entry.audio && hex_only(*entry.audio) && !sent.contains(*entry.audio)) {
      wanted.insert(*entry.audio);
    }
  }
  std::uint64_t uploaded = 0;
  std::optional<std::string> failure;
  std::size_t offered = 0;
  for (const auto& name : wanted) {
    if (offered++ == kAudioPerRun) break;
    auto bytes = read_file(cache_dir / (name + ".pcm"));
    if (!bytes) continue;
    auto url = presign(s, "put", "audio", name);
    if (!url) {
      failure = url.error();
      break;
    }
    auto status = put_object(*url, std::move(*bytes), "application/octet-stream");
    if (status && *status >= 200 && *status <= 299) {
      ++uploaded;
      sent.insert(name);
    }
  }
  if (uploaded > 0) write_audio_sent(store, sent);
  if (failure) return std::unexpected(*failure);
  return uploaded;
}

}  // namespace

PullResult apply_pull(const std::vector<std::optional<CardRow>>& rows, const LocalKeyMap& local,
                      SqliteStore& store, std::int64_t cursor) {
  PullResult out{0, cursor, {}};
  std::vector<std::pair<std::int64_t, std::int64_t>> stamps;
  // A later save of the word elsewhere becomes its save time here, so that the cards sent from
  // here carry it and a deletion older than it loses, whichever card wins.
  std::vector<std::pair<std::int64_t, std::int64_t>> saves;
  const auto record = [&] {
    (void)store.set_sync_stamps(stamps);
    if (store.raise_saved_times(saves)) out.resaved = saves.size();
  };
  for (const auto& row : rows) {
    if (!row) continue;
    const auto found = local.find(row->content_key);
    if (found != local.end()) {
      const LocalWord& word = found->second;
      if (const std::int64_t saved = saved_at(*row); !row->deleted_at && saved > word.added_at)
        saves.emplace_back(word.id, saved);
      std::optional<Card> card;
      const auto winner = decide(word, *row, card);
      if (!winner) continue;  // an unreadable card moves no cursor
      if (*winner == Winner::remote) {
        const tessoru_store::WordTimes seen{word.updated_at, word.added_at};
        const bool written = row->deleted_at
                                 ? store.remove_vocab_synced(word.id, seen)
                                 : store.update_card_synced(word.id, *card, changed_at(*row), seen);
        if (written) {
          ++out.applied;
          if (!row->deleted_at) stamps.emplace_back(word.id, row->updated_at);
        } else {
          // Changed here since it was read (that change goes out as changed), or the store failed.
          const auto now = store.get_vocab(word.id);
          if (!now || now->updated_at == word.updated_at) {
            record();
            return out;
          }
        }
      } else if (*winner == Winner::local) {
        out.lost.insert(row->content_key);
      } else if (row->updated_at > word.sync_stamp) {
        stamps.emplace_back(word.id, row->updated_at);
      }
    }
    out.cursor = std::max(out.cursor, row->updated_at);
  }
  record();
  return out;
}

std::expected<SyncReport, std::string> sync_now(const SessionEnv& env, Session& session,
                                                SqliteStore& store, const RunOptions& options) {
  if (auto ok = usable(); !ok) return std::unexpected(ok.error());
  if (auto fresh = ensure_fresh(env, session); !fresh) return std::unexpected(fresh.error());
  SyncReport report;
  const std::int64_t now = env.clock.unix_secs();
  const std::int64_t sent = read_cursor(store, kSyncSentAt);
  auto deleted = push_deletions(session, store, now);
  if (!deleted) return std::unexpected(deleted.error());
  // The words are read on a thread of its own while the cloud's content map comes down: neither
  // needs the other. They are read again after each step that wrote to them. A change made here
  // while the sync runs is caught where a pulled row is written, and goes out changed with the
  // next sync.
  ContentKeys keys;
  std::vector<VocabItem> words;
  LocalKeyMap local;
  std::exception_ptr read_failed;
  const auto read_words = [&] {
    try {
      words = store.all(Lang::ja);
      local = local_words(store, words, keys);
    } catch (...) {
      read_failed = std::current_exception();
    }
  };
  auto reader = tessoru_base::spawn_thread("tessoru-sync-words", read_words);
  if (!reader) read_words();
  auto remote = download_map(session);
  if (reader) reader->join();
  if (read_failed) std::rethrow_exception(read_failed);
  if (!remote) return std::unexpected(remote.error());
  auto imported = import_missing(session, store, *remote, local, env.clock.today(), sent);
  if (!imported) return std::unexpected(imported.error());
  report.imported = imported->imported;
  if (imported->wrote) {
    words = store.all(Lang::ja);
    local = local_words(store, words, keys);
  }
  auto pulled = pull_changes(session, store, local);
  if (!pulled) return std::unexpected(pulled.error());
  report.pulled = pulled->done.applied;
  local = {};

  std::set<std::string> lost = std::move(pulled->done.lost);
  lost.insert(imported->lost.begin(), imported->lost.end());
  const std::int64_t stamp =
      std::max({now, pulled->newest + 1, imported->newest + 1, *deleted + 1});
  if (pulled->done.applied > 0) words = store.all(Lang::ja);
  // The content map is built, serialised and compressed on a thread of its own while the cards go
  // out; it is uploaded once they are. It reads the words, their keys (every one found here first,
  // so that neither side adds to them) and the store.
  for (const auto& w : words) (void)keys.of(w.lemma);
  ContentMap map;
  std::expected<std::string, std::string> packed;
  std::exception_ptr build_failed;
  const auto build = [&] {
    try {
      map = build_content_map(words, keys, store, options.accent, options.cache_dir);
      packed = gzip(serialize_map(map));
    } catch (...) {
      build_failed = std::current_exception();
    }
  };
  auto builder = tessoru_base::spawn_thread("tessoru-sync-map", build);
  if (!builder) build();
  auto pushed = push_cards(session, store, words, sent, lost, stamp, keys);
  if (builder) builder->join();
  if (build_failed) std::rethrow_exception(build_failed);
  if (!pushed) return std::unexpected(pushed.error());
  report.pushed = *pushed;
  write_cursor(store, kSyncSentAt, now);
  if (auto up = upload_map(session, std::move(packed)); !up) return std::unexpected(up.error());
  report.words = map.size();
  if (options.upload_audio) {
    auto audio = upload_audio(session, store, map, options.cache_dir);
    if (!audio) return std::unexpected(audio.error());
    report.audio = *audio;
  }
  if (auto stats = sync_stats(session, store, options.machine_id, now); !stats) {
    std::fputs(fmt::format("[tessoru] 统计同步未完成(词与进度已同步):{}\n", stats.error()).c_str(),
               stderr);
  }
  return report;
}

std::expected<void, std::string> wipe_remote(const SessionEnv& env, Session& session,
                                             SqliteStore& store) {
  if (auto ok = usable(); !ok) return std::unexpected(ok.error());
  if (auto fresh = ensure_fresh(env, session); !fresh) return std::unexpected(fresh.error());
  Call call;
  call.method = "POST";
  call.path = "/functions/v1/wipe-content";
  call.bearer = session.access_token;
  auto res = send(call);
  if (!res) return std::unexpected("清空云端失败:" + res.error());
  if (!res->ok())
    return std::unexpected(fmt::format("清空云端失败({}) {}", res->status, res->body));
  restart_card_progress(store);
  (void)store.set_pref(kStatCursor, "0");
  (void)store.set_pref(kStatSentCursor, "0");
  return {};
}

}  // namespace tessoru::sync
