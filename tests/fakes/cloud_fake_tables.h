#pragma once
// The REST tables of the loopback cloud backend: per-user rows of three fixed tables, each keyed by
// the user and its conflict columns, with the PostgREST subset the sync speaks (filters eq., in.(…)
// and gt., order=, select=, upsert by on_conflict, PATCH by filter).
//
// Upserts follow one of two rules: "always" merges every incoming row into the stored one;
// "newer" (the default) changes a stored row only when the incoming `updated_at` is greater.
// PATCH follows the same rule. Every error is a status with a PostgREST-like body.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessoru_fakes {

enum class UpsertRule { newer, always };

struct TableReply {
  int status = 200;
  std::string body;  // JSON
};

// The query of one REST request as the server decoded it (name, value), in order.
using QueryParams = std::vector<std::pair<std::string, std::string>>;

class CloudTables {
 public:
  using Row = nlohmann::ordered_json;

  CloudTables();

  // GET /rest/v1/{table}?… for the user.
  TableReply select(std::string_view table, std::string_view user_id,
                    const QueryParams& query) const;
  // POST /rest/v1/{table}?… with a JSON body (an object or an array of objects).
  TableReply insert(std::string_view table, std::string_view user_id, const QueryParams& query,
                    std::string_view prefer, std::string_view body, UpsertRule rule);
  // PATCH /rest/v1/{table}?filters with a JSON object.
  TableReply update(std::string_view table, std::string_view user_id, const QueryParams& query,
                    std::string_view body, UpsertRule rule);

  // Every row of a table (of all users), as stored, in insertion order.
  std::vector<Row> all_rows(std::string_view table) const;
  // Stores rows as given for the user, replacing rows with the same key; false for an unknown
  // table or a row without its key columns.
  bool put_rows(std::string_view table, std::string_view user_id, const nlohmann::json& rows);
  // Removes every row of the user.
  void wipe(std::string_view user_id);

 private:
  struct Table {
    std::vector<std::string> columns;  // user_id first
    std::vector<std::string> key;      // without user_id
    std::vector<Row> rows;
    std::unordered_map<std::string, std::size_t> index;  // row key → position in rows
  };

  const Table* find(std::string_view name) const;
  Table* find(std::string_view name);
  static std::string row_key(const Table& t, const Row& row);
  static void reindex(Table& t);

  std::map<std::string, Table, std::less<>> tables_;
};

}  // namespace tessoru_fakes
