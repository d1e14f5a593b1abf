#include "sync/sync_run.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <span>

#include <fmt/format.h>

#include "base/json_writer.h"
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

struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};

std::string percent_encoded(std::string_view s) {
  std::unique_ptr<char, CurlFree> out(
      curl_easy_escape(nullptr, s.data(), static_cast<int>(s.size())));
  return out ? std::string(out.get()) : std::string();
}

// A REST call with the bearer token; a transport failure as "{prefix}:{error}".
std::expected<tessoru_base::http::Response, std::string> rest(const Session& s, std::string method,
                                                              std::string path,
                                                              std::optional<std::string> json,
                                                              std::string prefer,
                                                              std::string_view prefix) {
  Call call{std::move(method), std::move(path), std::move(json), s.access_token, std::move(prefer)};
  auto res = send(call);
  if (!res) return std::unexpected(fmt::format("{}:{}", prefix, res.error()));
  return res;
}

std::string refused(std::string_view prefix, const tessoru_base::http::Response& r) {
  return fmt::format("{}({}) {}", prefix, r.status, r.body);
}

// Step 1.
std::expected<void, std::string> push_deletions(const Session& s, SqliteStore& store) {
  const auto tombs = store.tombstones();
  for (const auto& t : tombs) {
    const std::string path = fmt::format("/rest/v1/vocab_sync?content_key=eq.{}&lang=eq.{}",
                                         content_key(t.lang, t.lemma), percent_encoded(t.lang));
    tessoru_base::json::Writer body;
    body.begin_object()
        .field("deleted_at", t.deleted_at)
        .field("updated_at", t.deleted_at)
        .end_object();
    auto res = rest(s, "PATCH", path, body.take(), "return=minimal", "推送删除失败");
    if (!res) return std::unexpected(res.error());
    if (!res->ok()) return std::unexpected(refused("推送删除失败", *res));
  }
  if (!tombs.empty()) store.clear_tombstones(tombs);
  return {};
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

// Step 3.
std::expected<std::uint64_t, std::string> import_missing(const Session& s, SqliteStore& store,
                                                         const ContentMap& remote,
                                                         std::int64_t today) {
  const LocalKeyMap local = local_key_map(store.all(Lang::ja));
  std::vector<std::string> missing;
  for (const auto& [key, entry] : remote) {
    if (!local.contains(key) && !tessoru_base::unicode::trim(entry.lemma).empty()) {
      missing.push_back(key);
    }
  }
  std::sort(missing.begin(), missing.end());
  std::map<std::string, CardRow> fetched;
  for (std::size_t at = 0; at < missing.size(); at += kFetchBatch) {
    const std::vector<std::string> batch(
        missing.begin() + static_cast<std::ptrdiff_t>(at),
        missing.begin() + static_cast<std::ptrdiff_t>(std::min(missing.size(), at + kFetchBatch)));
    auto rows = fetch_cards(s, batch);
    if (!rows) return std::unexpected(rows.error());
    for (auto& row : *rows) {
      if (row) fetched.insert_or_assign(row->content_key, std::move(*row));
    }
  }
  std::vector<tessoru_store::SyncedWord> words;
  for (const auto& key : missing) {
    auto row = fetched.find(key);
    if (row == fetched.end() || row->second.deleted_at) continue;
    const auto card = card_from_json(row->second.card);
    if (!card) continue;
    const ContentEntry& entry = remote.at(key);
    words.push_back({{entry.lemma, entry.reading, entry.gloss, Lang::ja, std::nullopt},
                     entry.example,
                     *card,
                     row->second.updated_at});
  }
  // A few hundred words a transaction: quick to write, and the store is never held for long.
  std::uint64_t imported = 0;
  for (std::size_t at = 0; at < words.size(); at += kImportBatch) {
    const auto batch = std::span(words).subspan(at, std::min(kImportBatch, words.size() - at));
    for (bool saved : store.import_synced(batch, today)) imported += saved ? 1 : 0;
  }
  return imported;
}

// Step 6.
std::expected<std::uint64_t, std::string> pull_changes(const Session& s, SqliteStore& store) {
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
  const auto done = apply_pull(*rows, local_key_map(store.all(Lang::ja)), store, cursor);
  if (done.cursor > cursor) write_cursor(store, kSyncCursor, done.cursor);
  return done.applied;
}

// Step 4.
std::expected<std::uint64_t, std::string> push_cards(const Session& s,
                                                     const std::vector<VocabItem>& words) {
  if (words.empty()) return 0;
  tessoru_base::json::Writer w;
  w.begin_array();
  for (const auto& word : words) write_card_row(w, word);
  w.end_array();
  auto res = rest(s, "POST", "/rest/v1/vocab_sync?on_conflict=user_id,content_key", w.take(),
                  std::string(kMerge), "推送失败");
  if (!res) return std::unexpected(res.error());
  if (!res->ok()) return std::unexpected(refused("推送进度失败", *res));
  return words.size();
}

// Step 5.
std::expected<void, std::string> upload_map(const Session& s, const ContentMap& map) {
  auto packed = gzip(serialize_map(map));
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
  PullResult out{0, cursor};
  for (const auto& row : rows) {
    if (!row) continue;
    const auto found = local.find(row->content_key);
    if (found != local.end() && found->second.updated_at < row->updated_at) {
      if (row->deleted_at) {
        if (!store.remove_vocab_synced(found->second.id)) return out;
        ++out.applied;
      } else {
        const auto card = card_from_json(row->card);
        if (!card) continue;  // an unreadable card moves no cursor
        if (!store.update_card_synced(found->second.id, *card, row->updated_at)) return out;
        ++out.applied;
      }
    }
    out.cursor = std::max(out.cursor, row->updated_at);
  }
  return out;
}

std::expected<SyncReport, std::string> sync_now(const SessionEnv& env, Session& session,
                                                SqliteStore& store, const RunOptions& options) {
  if (auto ok = usable(); !ok) return std::unexpected(ok.error());
  if (auto fresh = ensure_fresh(env, session); !fresh) return std::unexpected(fresh.error());
  SyncReport report;
  if (auto done = push_deletions(session, store); !done) return std::unexpected(done.error());
  auto remote = download_map(session);
  if (!remote) return std::unexpected(remote.error());
  auto imported = import_missing(session, store, *remote, env.clock.today());
  if (!imported) return std::unexpected(imported.error());
  report.imported = *imported;
  auto pulled = pull_changes(session, store);
  if (!pulled) return std::unexpected(pulled.error());
  report.pulled = *pulled;

  const std::vector<VocabItem> words = store.all(Lang::ja);
  auto pushed = push_cards(session, words);
  if (!pushed) return std::unexpected(pushed.error());
  report.pushed = *pushed;
  const ContentMap map = build_content_map(words, store, options.accent, options.cache_dir);
  if (auto up = upload_map(session, map); !up) return std::unexpected(up.error());
  report.words = map.size();
  if (options.upload_audio) {
    auto audio = upload_audio(session, store, map, options.cache_dir);
    if (!audio) return std::unexpected(audio.error());
    report.audio = *audio;
  }
  if (auto stats = sync_stats(session, store, options.machine_id); !stats) {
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
