/*
 * Uploads this machine's changed statistics and practice counters, then fetches and applies the
 * rows of the other machines. `sync_stats` drives the exchange: it reads its three saved positions
 * from the store, stamps and uploads own rows, pulls both tables, and writes the positions last. A
 * failed upload, a failed pull or an unreadable answer returns before any position is written, so
 * the next run starts from the same place. Own and foreign rows need separate positions, because
 * the first follows local change times and the second the stamps of the cloud rows.
 */
#include "sync/stats_sync.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "store/sqlite_store.h"
#include "sync/progress_prefs.h"
#include "sync/records.h"
#include "sync/request.h"

namespace tessoru::sync {
namespace {

// Seconds by which each pull reaches back behind the cursor, so that rows which arrived with a
// slightly older stamp are still seen.
constexpr std::int64_t kOverlap = 600;
constexpr std::string_view kPrefer = "resolution=merge-duplicates,return=minimal";

std::expected<void, std::string> upload(const Session& session, std::string_view table_query,
                                        const nlohmann::json& rows) {
  // An empty list counts as success without a call, so a run with only practice changes makes a
  // single upload.
  if (rows.empty()) return {};
  std::string body;
  try {
    // `dump` throws on a string that is not valid UTF-8; the exception becomes an error text here,
    // like the other failures of this function.
    body = rows.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string("统计序列化失败:") + e.what());
  }
  Call call;
  call.method = "POST";
  call.path = "/rest/v1/" + std::string(table_query);
  call.bearer = session.access_token;
  call.prefer = kPrefer;
  call.json = std::move(body);
  auto res = send(call);
  if (!res) return std::unexpected("推送统计失败:" + res.error());
  if (!res->ok())
    return std::unexpected(fmt::format("推送统计失败({}) {}", res->status, res->body));
  return {};
}

}  // namespace

std::expected<std::string, std::string> pull_stats(const Session& session, std::string_view query) {
  Call call;
  call.path = "/rest/v1/" + std::string(query);
  call.bearer = session.access_token;
  auto res = send(call);
  if (!res) return std::unexpected("拉取统计失败:" + res.error());
  if (!res->ok()) return std::unexpected(fmt::format("拉取统计失败({})", res->status));
  return std::move(res->body);
}

std::expected<std::int64_t, std::string> sync_stats(const Session& session,
                                                    tessoru_store::SqliteStore& store,
                                                    std::string_view machine_id, std::int64_t now) {
  const std::int64_t cursor = read_cursor(store, kStatCursor);
  const std::int64_t sent = read_cursor(store, kStatSentCursor);
  const std::int64_t last_stamp = read_cursor(store, kStatSentStamp);

  // Own rows changed in or after the second of the last send.
  const std::int64_t own_since = sent > 0 ? sent - 1 : -1;
  // With `sent` at 1000 the bound is 999, so a row changed during second 1000 is read again.
  const auto own_stats = store.own_stats_since(own_since);
  const auto own_practice = store.own_practice_since(own_since);
  // Starts at `sent`, so with no own rows the value does not move and the sent cursor is not
  // rewritten below.
  std::int64_t newest_own = sent;
  for (const auto& r : own_stats) newest_own = std::max(newest_own, r.updated_at);
  for (const auto& r : own_practice) newest_own = std::max(newest_own, r.updated_at);
  // All rows of one run share this stamp. With `now` 1000, the last stamp 1000 and the newest
  // change 990 it is 1001; if the clock has been set back to 900, it is still 1001.
  const std::int64_t stamp = std::max({now, last_stamp + 1, newest_own});
  nlohmann::json stat_rows = nlohmann::json::array();
  for (const auto& r : own_stats) {
    stat_rows.push_back(stat_row_json({std::string(machine_id), r.day, r.metric, r.value, stamp}));
  }
  nlohmann::json practice_rows = nlohmann::json::array();
  for (const auto& r : own_practice) {
    practice_rows.push_back(practice_row_json(
        {std::string(machine_id), r.target_key, r.tries, r.successes, r.last_at, stamp}));
  }
  // The conflict columns identify one row for each account, machine, day and metric, so sending a
  // row again merges into the stored one instead of adding a second.
  if (auto up = upload(session, "stat_sync?on_conflict=user_id,device_id,day,metric", stat_rows);
      !up) {
    return std::unexpected(up.error());
  }
  if (auto up =
          upload(session, "practice_sync?on_conflict=user_id,device_id,target_key", practice_rows);
      !up) {
    return std::unexpected(up.error());
  }

  // A cursor of 1000 asks for stamps above 400, and one of 300 for stamps above 0. Rows already
  // applied therefore come back and are passed to the store again.
  const std::int64_t since = std::max<std::int64_t>(0, cursor - kOverlap);
  auto stat_body = pull_stats(
      session, fmt::format("stat_sync?select=device_id,day,metric,value,updated_at&updated_at=gt.{}"
                           "&order=updated_at.asc",
                           since));
  if (!stat_body) return std::unexpected(stat_body.error());
  auto stats = read_stat_rows(*stat_body);
  if (!stats) return std::unexpected("统计返回解析失败:" + stats.error());
  auto practice_body = pull_stats(
      session, fmt::format("practice_sync?select=device_id,target_key,tries,successes,last_at,"
                           "updated_at&updated_at=gt.{}&order=updated_at.asc",
                           since));
  if (!practice_body) return std::unexpected(practice_body.error());
  auto practice = read_practice_rows(*practice_body);
  if (!practice) return std::unexpected("练习计数返回解析失败:" + practice.error());

  // Unreadable rows, rows without a machine and this machine's own rows are left alone.
  const auto foreign = [&](const std::string& device) {
    // The pull queries do not filter by machine, so the rows uploaded above can come back in the
    // answers.
    return !device.empty() && device != machine_id;
  };
  // Starts at the old cursor, so that older rows read again through the overlap cannot move it
  // backwards.
  std::int64_t applied = cursor;
  for (const auto& row : *stats) {
    if (!row || !foreign(row->device_id)) continue;
    if (!store.apply_remote_stat(row->device_id,
                                 {row->day, row->metric, row->value, row->updated_at})) {
      break;
    }
    applied = std::max(applied, row->updated_at);
  }
  for (const auto& row : *practice) {
    if (!row || !foreign(row->device_id)) continue;
    if (!store.apply_remote_practice(row->device_id, {row->target_key, row->tries, row->successes,
                                                      row->last_at, row->updated_at})) {
      break;
    }
    applied = std::max(applied, row->updated_at);
  }
  if (applied > cursor) write_cursor(store, kStatCursor, applied);
  // Keeps the newest local change time and not `stamp`, which can run ahead of the clock and would
  // then pass over later local changes.
  if (newest_own > sent) write_cursor(store, kStatSentCursor, newest_own);
  // Sending rows of the last second again can leave `newest_own` equal to `sent`, yet it uses up a
  // stamp; recording it makes the next one greater.
  if (!own_stats.empty() || !own_practice.empty()) write_cursor(store, kStatSentStamp, stamp);
  return applied;
}

}  // namespace tessoru::sync
