/*
 * Keeps the rows of three per-user tables in memory and answers reads and writes on them in the
 * manner of PostgREST, with its statuses and error codes. A request is checked against a fixed
 * schema, its query is parsed into filters, order and columns, and the first problem becomes the
 * reply before a row is touched. Each table pairs its rows with an index from key text to
 * position, and whatever adds, moves or removes rows must keep the two in step. No method here
 * takes a lock, so calls that may overlap with a write have to be serialised by the caller.
 */
#include "fakes/cloud_fake_tables.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <unordered_set>
#include <variant>

namespace tessoru_fakes {
namespace {

using Row = CloudTables::Row;

// The type decides what a filter operand and a written value may be; jsonb takes any JSON value.
enum class Type { text, bigint, jsonb };

struct Column {
  std::string name;
  Type type;
};

// key leaves out user_id, although uniqueness is per user: row_key and insert put the user in
// front themselves.
struct Schema {
  std::string name;
  std::vector<Column> columns;  // user_id first
  std::vector<std::string> key;
};

// Built once and never changed, so the Schema and Column pointers handed out below, including
// those kept in a Filter, stay valid.
const std::vector<Schema>& schemas() {
  static const std::vector<Schema> s = {
      {"vocab_sync",
       {{"user_id", Type::text},
        {"content_key", Type::text},
        {"lang", Type::text},
        {"card", Type::jsonb},
        {"updated_at", Type::bigint},
        {"deleted_at", Type::bigint}},
       {"content_key"}},
      {"stat_sync",
       {{"user_id", Type::text},
        {"device_id", Type::text},
        {"day", Type::bigint},
        {"metric", Type::text},
        {"value", Type::bigint},
        {"updated_at", Type::bigint}},
       {"device_id", "day", "metric"}},
      {"practice_sync",
       {{"user_id", Type::text},
        {"device_id", Type::text},
        {"target_key", Type::text},
        {"tries", Type::bigint},
        {"successes", Type::bigint},
        {"last_at", Type::bigint},
        {"updated_at", Type::bigint}},
       {"device_id", "target_key"}},
  };
  return s;
}

const Schema* schema_of(std::string_view table) {
  for (const auto& s : schemas()) {
    if (s.name == table) return &s;
  }
  return nullptr;
}

const Column* column_of(const Schema& s, std::string_view name) {
  for (const auto& c : s.columns) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Builds the four-field error body that the refusals share; details and hint are present but null.
TableReply error(int status, std::string_view code, std::string_view message) {
  nlohmann::ordered_json body;
  body["code"] = code;
  body["details"] = nullptr;
  body["hint"] = nullptr;
  body["message"] = message;
  return {status, body.dump()};
}

TableReply bad_filter(std::string_view what) {
  return error(400, "PGRST100", "failed to parse filter (" + std::string(what) + ")");
}

// Accepts only a whole text that is an integer in range: "-5" gives -5, while "", "12x", "+5" and
// a number too large for 64 bits give nothing.
std::optional<std::int64_t> parse_int(std::string_view s) {
  std::int64_t v = 0;
  const auto* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc() || p != end || s.empty()) return std::nullopt;
  return v;
}

// Empty parts are kept and there is at least one part: "a,,b" gives three and "" gives one empty
// string. parse_query can therefore read parts[0] without a check.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto at = s.find(sep, start);
    out.emplace_back(s.substr(start, at == std::string_view::npos ? s.npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

// eq and gt hold exactly one entry in values, and matches reads values[0] on the strength of that.
struct Filter {
  const Column* column;
  enum class Op { eq, gt, in } op;
  std::vector<std::string> values;
  std::unordered_set<std::string> text_values;  // in.(…) on a text column, for a quick look-up
};

struct Query {
  std::vector<std::string> select;                    // empty: every column
  std::optional<std::pair<std::string, bool>> order;  // column, descending
  std::vector<Filter> filters;
  std::optional<std::vector<std::string>> on_conflict;
};

// Run on each filter operand before it is stored. equals and greater dereference parse_int without
// looking, so a bigint filter that skipped this check would break them.
std::optional<TableReply> check_value(const Column& c, std::string_view value) {
  if (c.type == Type::bigint && !parse_int(value)) {
    return error(400, "22P02",
                 "invalid input syntax for type bigint: \"" + std::string(value) + "\"");
  }
  return std::nullopt;
}

// Returns either the parsed query or the reply that refuses it. Filters on the same column add up,
// a repeated order replaces the earlier one, and repeated selects are joined.
std::variant<Query, TableReply> parse_query(const Schema& s, const QueryParams& params) {
  Query q;
  for (const auto& [name, value] : params) {
    if (name == "select") {
      if (value == "*") continue;
      for (auto& col : split(value, ',')) {
        if (!column_of(s, col))
          return error(400, "42703", "column " + s.name + "." + col + " does not exist");
        q.select.push_back(col);
      }
    } else if (name == "order") {
      auto parts = split(value, '.');
      if (!column_of(s, parts[0])) return bad_filter("order");
      bool desc = false;
      // The direction may be left out and is then ascending. Parts after the second are not looked
      // at.
      if (parts.size() > 1) {
        if (parts[1] == "desc") {
          desc = true;
        } else if (parts[1] != "asc") {
          return bad_filter("order");
        }
      }
      q.order = std::make_pair(parts[0], desc);
    } else if (name == "on_conflict") {
      q.on_conflict = split(value, ',');
    } else {
      // Any other name is taken as a column to filter by, so a parameter such as limit is refused
      // as an unknown column.
      const Column* c = column_of(s, name);
      if (!c) return error(400, "42703", "column " + s.name + "." + name + " does not exist");
      // Only the first dot separates, so an operand may contain dots: "eq.a.b" compares with
      // "a.b".
      const auto dot = value.find('.');
      if (dot == std::string::npos) return bad_filter(name);
      const std::string op = value.substr(0, dot);
      const std::string operand = value.substr(dot + 1);
      Filter f{c, Filter::Op::eq, {}, {}};
      if (op == "eq" || op == "gt") {
        f.op = op == "eq" ? Filter::Op::eq : Filter::Op::gt;
        f.values.push_back(operand);
      } else if (op == "in") {
        f.op = Filter::Op::in;
        // The length test comes first, because a lone "(" would pass as both front and back and
        // make size - 2 wrap around.
        if (operand.size() < 2 || operand.front() != '(' || operand.back() != ')') {
          return bad_filter(name);
        }
        for (auto& v : split(std::string_view(operand).substr(1, operand.size() - 2), ',')) {
          // Quotes around a list item are dropped, so "k1" with and without them finds the same
          // row.
          if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
          f.values.push_back(std::move(v));
        }
      } else {
        return bad_filter(name);
      }
      for (const auto& v : f.values) {
        if (auto bad = check_value(*c, v)) return *bad;
      }
      if (f.op == Filter::Op::in && c->type == Type::text) {
        f.text_values.insert(f.values.begin(), f.values.end());
      }
      q.filters.push_back(std::move(f));
    }
  }
  return q;
}

// Null equals nothing, as in SQL. A jsonb value that is not a string is compared by its compact
// JSON text.
bool equals(const Row& stored, const Column& c, const std::string& value) {
  if (stored.is_null()) return false;
  if (c.type == Type::bigint)
    return stored.is_number_integer() && stored.get<std::int64_t>() == *parse_int(value);
  if (stored.is_string()) return stored.get_ref<const std::string&>() == value;
  return stored.dump() == value;
}

// Null is never greater. Text compares byte by byte, and jsonb values other than strings never
// match.
bool greater(const Row& stored, const Column& c, const std::string& value) {
  if (stored.is_null()) return false;
  if (c.type == Type::bigint)
    return stored.is_number_integer() && stored.get<std::int64_t>() > *parse_int(value);
  if (stored.is_string()) return stored.get_ref<const std::string&>() > value;
  return false;
}

// Ownership is tested before any filter, so no query can reach another user's row. Columns are
// read with a const operator[], which needs the name to exist; the writers below therefore create
// rows with all columns present.
bool matches(const Row& row, std::string_view user_id, const std::vector<Filter>& filters) {
  const Row& owner = row["user_id"];
  if (!owner.is_string() || owner.get_ref<const std::string&>() != user_id) return false;
  for (const auto& f : filters) {
    const Row& v = row[f.column->name];
    switch (f.op) {
      case Filter::Op::eq:
        if (!equals(v, *f.column, f.values[0])) return false;
        break;
      case Filter::Op::gt:
        if (!greater(v, *f.column, f.values[0])) return false;
        break;
      case Filter::Op::in: {
        // Text columns have their set filled and need one look-up per row, however long the list.
        // Lists on bigint and jsonb columns are compared value by value.
        if (!f.text_values.empty() || f.values.empty()) {
          if (!v.is_string() || !f.text_values.contains(v.get_ref<const std::string&>())) {
            return false;
          }
          break;
        }
        bool any = false;
        for (const auto& value : f.values) any = any || equals(v, *f.column, value);
        if (!any) return false;
        break;
      }
    }
  }
  return true;
}

// A written value fits its column: text a string, bigint an integer, either may be null.
std::optional<TableReply> check_write(const Schema& s, const Row& row) {
  if (!row.is_object()) return error(400, "PGRST102", "All object keys must match");
  for (const auto& [name, v] : row.items()) {
    const Column* c = column_of(s, name);
    // Refusing unknown names here keeps insert and update from adding fields outside the schema.
    if (!c) {
      return error(
          400, "PGRST204",
          "Could not find the '" + name + "' column of '" + s.name + "' in the schema cache");
    }
    // Null passes for any column at this point; insert refuses it separately for the key columns.
    if (v.is_null()) continue;
    // The JSON type must be right, not just the content: "6" and 6.0 are both refused for a
    // bigint.
    if (c->type == Type::bigint && !v.is_number_integer()) {
      return error(400, "22P02", "invalid input syntax for type bigint: " + v.dump());
    }
    if (c->type == Type::text && !v.is_string()) {
      return error(400, "22P02", "invalid input syntax for type text: " + v.dump());
    }
  }
  return std::nullopt;
}

// A row sent without an integer updated_at is never newer, while one that has it beats a stored
// null. Equal times lose: 100 against 100 is false.
bool newer(const Row& incoming, const Row& stored) {
  const auto in = incoming.find("updated_at");
  if (in == incoming.end() || !in->is_number_integer()) return false;
  const auto& old = stored["updated_at"];
  if (!old.is_number_integer()) return true;
  return in->get<std::int64_t>() > old.get<std::int64_t>();
}

// Only the fields sent are changed: a missing one keeps its stored value and an explicit null
// overwrites it. user_id is skipped, so a merge can't move a row to another owner.
void merge_into(Row& stored, const Row& incoming) {
  for (const auto& [name, v] : incoming.items()) {
    if (name != "user_id") stored[name] = v;
  }
}

}  // namespace

CloudTables::CloudTables() {
  for (const auto& s : schemas()) {
    Table t;
    for (const auto& c : s.columns) t.columns.push_back(c.name);
    t.key = s.key;
    tables_.emplace(s.name, std::move(t));
  }
}

// Null for an unknown table, which the request methods answer with 404.
const CloudTables::Table* CloudTables::find(std::string_view name) const {
  auto it = tables_.find(name);
  return it == tables_.end() ? nullptr : &it->second;
}

CloudTables::Table* CloudTables::find(std::string_view name) {
  auto it = tables_.find(name);
  return it == tables_.end() ? nullptr : &it->second;
}

// Joins the JSON texts of user and key columns with 0x1f, as in "user-1", "d1", 19000, "reviews".
// JSON escapes control characters inside strings, so the separator can't occur in a value and two
// different keys can't give the same text. insert builds this text by itself, and both must stay
// alike.
std::string CloudTables::row_key(const Table& t, const Row& row) {
  std::string key = row["user_id"].dump();
  for (const auto& c : t.key) {
    key += '\x1f';
    key += row.contains(c) ? row[c].dump() : "null";
  }
  return key;
}

// Rebuilds the index from nothing; needed after rows were removed, because those behind them moved
// forward.
void CloudTables::reindex(Table& t) {
  t.index.clear();
  for (std::size_t i = 0; i < t.rows.size(); ++i) t.index[row_key(t, t.rows[i])] = i;
}

TableReply CloudTables::select(std::string_view table, std::string_view user_id,
                               const QueryParams& query) const {
  const Schema* s = schema_of(table);
  const Table* t = find(table);
  if (!s || !t)
    return error(404, "42P01", "relation \"public." + std::string(table) + "\" does not exist");
  auto parsed = parse_query(*s, query);
  if (auto* e = std::get_if<TableReply>(&parsed)) return *e;
  const Query& q = std::get<Query>(parsed);
  // Points into the stored rows to avoid copies; this holds because nothing changes the table
  // during a read.
  std::vector<const Row*> hits;
  for (const auto& row : t->rows) {
    if (matches(row, user_id, q.filters)) hits.push_back(&row);
  }
  if (q.order) {
    // Each row's value of the order column, looked up once.
    const auto& [col, desc] = *q.order;
    std::vector<std::pair<const Row*, const Row*>> keyed;  // value, row
    keyed.reserve(hits.size());
    for (const Row* row : hits) keyed.emplace_back(&(*row)[col], row);
    // Rows with equal values keep their stored order in both directions, because descending swaps
    // the comparison and does not reverse the result. In the library's ordering null is less than
    // a number or a string, so nulls come first ascending and last descending.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
      return desc ? *b.first < *a.first : *a.first < *b.first;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) hits[i] = keyed[i].second;
  }
  // Written row by row straight into the answer: the same text as an array of the picked rows
  // would dump, without copying every row first. Each picked column once, in the order asked.
  std::vector<std::pair<const std::string*, std::string>> columns;  // name, its JSON text
  for (const auto& name : q.select) {
    // A column asked for twice is written once, since a JSON object should not repeat a name.
    const bool again = std::any_of(columns.begin(), columns.end(),
                                   [&](const auto& c) { return *c.first == name; });
    // The quoted name is prepared once here and not again for each row.
    if (!again) columns.emplace_back(&name, Row(name).dump());
  }
  std::string out = "[";
  // The adapter appends to the same string as the plain += lines, so the two can be mixed freely
  // as long as out stays in place. These are internals of the JSON library and may change when it
  // is upgraded.
  nlohmann::detail::serializer<Row> write(nlohmann::detail::output_adapter<char, std::string>(out),
                                          ' ');
  for (const Row* row : hits) {
    // More than the opening bracket means that a row was already written.
    if (out.size() > 1) out += ',';
    if (columns.empty()) {
      write.dump(*row, false, false, 0);
      continue;
    }
    out += '{';
    for (const auto& [name, text] : columns) {
      // A JSON value never ends in an opening brace, so finding one here means that this is the
      // first column.
      if (out.back() != '{') out += ',';
      out += text;
      out += ':';
      write.dump((*row)[*name], false, false, 0);
    }
    out += '}';
  }
  out += ']';
  return {200, std::move(out)};
}

// Adds rows, or merges them into stored ones when prefer asks for it. It works in two passes: the
// body is read and checked into kept, then kept is written.
TableReply CloudTables::insert(std::string_view table, std::string_view user_id,
                               const QueryParams& query, std::string_view prefer,
                               std::string_view body, UpsertRule rule) {
  const Schema* s = schema_of(table);
  Table* t = find(table);
  if (!s || !t)
    return error(404, "42P01", "relation \"public." + std::string(table) + "\" does not exist");
  auto parsed = parse_query(*s, query);
  if (auto* e = std::get_if<TableReply>(&parsed)) return *e;
  const Query& q = std::get<Query>(parsed);
  if (q.on_conflict) {
    // Compared as sets, so the order of the names is free but none may be missing or extra. The
    // parameter is only checked; merging depends on prefer alone.
    std::set<std::string> want(t->key.begin(), t->key.end());
    want.insert("user_id");
    const std::set<std::string> given(q.on_conflict->begin(), q.on_conflict->end());
    if (given != want) {
      return error(400, "42P10",
                   "there is no unique or exclusion constraint matching the ON CONFLICT "
                   "specification");
    }
  }
  const bool merge = prefer.find("resolution=merge-duplicates") != std::string_view::npos;
  const bool echo = prefer.find("return=representation") != std::string_view::npos;
  // Every row is checked first, so a refused request changes nothing; the first refusal counts.
  // Rows are checked as the body is read, and only those that add or change a stored row are kept:
  // an upsert of many unchanged rows never holds them all at once.
  const std::string user_text = Row(user_id).dump();
  std::unordered_set<std::string> seen;
  std::vector<std::pair<std::string, Row>> kept;  // key, incoming row
  std::optional<TableReply> refused;
  const auto check = [&](Row&& item) {
    // Later rows are skipped after a refusal, but parsing goes on to the end, so broken JSON
    // further along is still found.
    if (refused) return;
    if (auto bad = check_write(*s, item)) {
      refused = std::move(bad);
      return;
    }
    // A row may leave user_id out. If it is there, it must be the caller's own, and null counts as
    // a different one.
    if (const auto given = item.find("user_id"); given != item.end() && *given != user_id) {
      refused = error(403, "42501", "new row violates row-level security policy");
      return;
    }
    std::string key = user_text;
    for (const auto& k : t->key) {
      const auto v = item.find(k);
      if (v == item.end() || v->is_null()) {
        refused =
            error(400, "23502", "null value in column \"" + k + "\" violates not-null constraint");
        return;
      }
      key += '\x1f';
      key += v->dump();
    }
    // Tested before the stored rows, so a key repeated within one body gives 500 even if it is
    // also stored and merging is off.
    if (!seen.insert(key).second) {
      refused =
          error(500, "21000", "ON CONFLICT DO UPDATE command cannot affect row a second time");
      return;
    }
    const auto stored = t->index.find(key);
    if (stored != t->index.end() && !merge) {
      refused = error(409, "23505", "duplicate key value violates unique constraint");
      return;
    }
    // A stored row that the incoming one may not change is simply left out, and the request still
    // succeeds. The index test comes first because stored can be dereferenced only when it was
    // found.
    if (stored == t->index.end() || rule == UpsertRule::always ||
        newer(item, t->rows[stored->second])) {
      kept.emplace_back(std::move(key), std::move(item));
    }
  };
  using Event = nlohmann::detail::parse_event_t;
  bool listed = false;  // the body is an array: its elements are the rows
  Row echoed = Row::array();
  auto doc = Row::parse(
      body,
      [&](int depth, Event event, Row& value) {
        if (depth == 0 && event == Event::array_start) listed = true;
        // Acts when an element of the outer array is complete: a plain value, an object or a
        // nested array at depth 1. Deeper parts of a row are left to the parser, and so is a body
        // that is a single object, because listed is then false.
        if (!listed || depth != 1 || (event != Event::value && event != Event::object_end &&
                                      event != Event::array_end)) {
          return true;
        }
        // Copied before check, which may move the value away.
        if (echo) echoed.push_back(value);
        check(std::move(value));
        return false;  // left out of the parsed array, which stays empty
      },
      false);
  // Comes before the test of refused, so a malformed body is reported as such even when one of its
  // rows was already refused.
  if (doc.is_discarded()) return error(400, "PGRST102", "Empty or invalid json");
  if (doc.is_object()) {
    if (echo) echoed.push_back(doc);
    check(std::move(doc));
  } else if (!doc.is_array()) {
    return error(400, "PGRST102", "Empty or invalid json");
  }
  if (refused) return *refused;
  for (auto& [key, incoming] : kept) {
    // Looked up again by key, because the first pass kept no positions. Keys in kept are distinct,
    // so no row is handled twice.
    auto it = t->index.find(key);
    if (it == t->index.end()) {
      Row row = Row::object();
      // Starts with null in each column so that later reads find them all, even those the request
      // left out.
      for (const auto& c : t->columns) row[c] = nullptr;
      row["user_id"] = user_id;
      merge_into(row, incoming);
      // The index entry comes first because rows.size() is the position the new row is about to
      // take; after push_back it would be one too high.
      t->index.emplace(std::move(key), t->rows.size());
      t->rows.push_back(std::move(row));
    } else {
      merge_into(t->rows[it->second], incoming);
    }
  }
  // The representation holds what was sent, including rows that lost to a newer stored one.
  if (echo) return {201, echoed.dump()};
  return {201, ""};
}

// Applies one object to each of the user's rows that passes the filters, or to all of them when
// there are none. The answer is 204 whether or not a row changed.
TableReply CloudTables::update(std::string_view table, std::string_view user_id,
                               const QueryParams& query, std::string_view body, UpsertRule rule) {
  const Schema* s = schema_of(table);
  Table* t = find(table);
  if (!s || !t)
    return error(404, "42P01", "relation \"public." + std::string(table) + "\" does not exist");
  auto parsed = parse_query(*s, query);
  if (auto* e = std::get_if<TableReply>(&parsed)) return *e;
  const Query& q = std::get<Query>(parsed);
  auto doc = Row::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return error(400, "PGRST102", "Empty or invalid json");
  if (auto bad = check_write(*s, doc)) return *bad;
  for (const auto& k : t->key) {
    // The index is built from these columns, so changing one here would leave the row filed under
    // its old key.
    if (doc.contains(k)) return error(400, "PGRST100", "key columns cannot be changed here");
  }
  for (auto& row : t->rows) {
    if (!matches(row, user_id, q.filters)) continue;
    // Unless the rule is always, a patch without updated_at changes nothing, because newer is then
    // false.
    if (rule == UpsertRule::always || newer(doc, row)) merge_into(row, doc);
  }
  return {204, ""};
}

// Copies the rows of all users; an unknown table gives an empty list.
std::vector<CloudTables::Row> CloudTables::all_rows(std::string_view table) const {
  const Table* t = find(table);
  return t ? t->rows : std::vector<Row>{};
}

// Stores rows directly for one user, past the upsert rules: a row with the same key is replaced
// whole, so columns not given become null, and updated_at is not compared.
bool CloudTables::put_rows(std::string_view table, std::string_view user_id,
                           const nlohmann::json& rows) {
  Table* t = find(table);
  if (!t || !rows.is_array()) return false;
  // All items are checked before the first is stored, so false means that the table is unchanged.
  for (const auto& item : rows) {
    if (!item.is_object()) return false;
    for (const auto& k : t->key) {
      if (!item.contains(k)) return false;
    }
  }
  for (const auto& item : rows) {
    Row row = Row::object();
    for (const auto& c : t->columns) row[c] = nullptr;
    row["user_id"] = user_id;
    for (const auto& [name, v] : item.items()) {
      // The owner comes from the argument. email is dropped because control rows may carry the
      // address, which is not a column.
      if (name != "user_id" && name != "email") row[name] = v;
    }
    const std::string key = row_key(*t, row);
    if (auto it = t->index.find(key); it != t->index.end()) {
      t->rows[it->second] = std::move(row);
    } else {
      t->index[key] = t->rows.size();
      t->rows.push_back(std::move(row));
    }
  }
  return true;
}

// Removes the user's rows from each table. Erasing shifts the rows behind, so the index is rebuilt
// at once; otherwise its positions would point at other rows or past the end.
void CloudTables::wipe(std::string_view user_id) {
  for (auto& [name, t] : tables_) {
    std::erase_if(t.rows, [&](const Row& r) { return r["user_id"] == user_id; });
    reindex(t);
  }
}

}  // namespace tessoru_fakes
