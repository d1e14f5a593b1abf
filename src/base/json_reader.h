#pragma once
// The strict JSON reader for stored formats that must be read exactly.
//
// On top of nlohmann's own syntax checks (including ill-formed UTF-8 in strings), a member name
// given twice in one object is an error naming it, and anything but blanks, tabs, line feeds and
// carriage returns after the document is an error. Integers and fractions stay apart: non-negative
// integers are number_unsigned, negative ones number_integer, anything with a fraction or an
// exponent number_float. Arrays and objects nest at most kMaxDepth deep (base/json_depth.h):
// "nesting deeper than 512 levels". Every error carries its 1-based line and column (in bytes).
//
// Two entry points:
// - `parse_strict` answers the bare DOM, as fast as nlohmann's own parse.
// - `parse_document` also records where every value starts, so that a format's reader can walk it
//   with `Node` and report missing members, wrong types and out-of-range numbers with a position:
//
//     auto doc = parse_document(text);
//     if (!doc) return std::unexpected(doc.error().text());
//     auto root = doc->root();
//     auto version = root.member_as<std::uint32_t>("schemaVersion");  // "missing field ..." etc.
//
// Messages follow one style: "duplicate field `a`", "missing field `prefs`",
// "invalid type: string \"x\", expected u32", "invalid value: integer `-1`, expected u32",
// "trailing characters"; `ParseError::text()` appends " at line L column C".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessoru_base::json {

using Dom = nlohmann::ordered_json;

struct ParseError {
  std::string message;     // what went wrong, without the position
  std::size_t line = 0;    // 1-based; 0 when there is no position
  std::size_t column = 0;  // 1-based byte column

  // "message at line L column C", or the message alone without a position.
  std::string text() const;
};

std::expected<Dom, ParseError> parse_strict(std::string_view text);

class Document;

namespace detail {
struct ValueLoc {
  std::size_t line;
  std::size_t column;
  std::size_t next;  // index of the value after this one's subtree, in document order
};
}  // namespace detail

// One value of a Document, with its position. Cheap to copy; valid while its Document lives.
class Node {
 public:
  const Dom& value() const { return *value_; }
  std::size_t line() const;
  std::size_t column() const;
  bool is_null() const { return value_->is_null(); }

  // A required member of an object: "missing field `name`" when absent.
  std::expected<Node, ParseError> member(std::string_view name) const;
  // An optional member: nothing when absent.
  std::expected<std::optional<Node>, ParseError> find(std::string_view name) const;
  // The elements of an array, in order.
  std::expected<std::vector<Node>, ParseError> elements() const;

  // Typed values. Integers accept only integers within range; floats accept any number within
  // range. T is one of std::string, bool, std::int64_t, std::uint64_t, std::uint32_t, float, double.
  template <class T>
  std::expected<T, ParseError> as() const;

  // Shorthands: a required member as T; an optional one with a fallback when absent; and a member
  // that may be absent or null (both give nothing).
  template <class T>
  std::expected<T, ParseError> member_as(std::string_view name) const {
    auto found = member(name);
    if (!found) return std::unexpected(std::move(found.error()));
    return found->as<T>();
  }
  template <class T>
  std::expected<T, ParseError> member_or(std::string_view name, T fallback) const {
    auto found = find(name);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return fallback;
    return (*found)->as<T>();
  }
  template <class T>
  std::expected<std::optional<T>, ParseError> member_nullable(std::string_view name) const {
    auto found = find(name);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found || (*found)->is_null()) return std::optional<T>();
    auto v = (*found)->as<T>();
    if (!v) return std::unexpected(std::move(v.error()));
    return std::optional<T>(std::move(*v));
  }

  // An error of the caller's own wording at this value's position.
  ParseError error(std::string message) const;
  // "invalid type: <this value>, expected <what>".
  ParseError invalid_type(std::string_view what) const;

 private:
  friend class Document;
  using Loc = detail::ValueLoc;
  Node(const Dom* value, const Loc* locs, std::size_t index) : value_(value), locs_(locs), index_(index) {}

  const Dom* value_;
  const Loc* locs_;
  std::size_t index_;
};

// A parsed document with the position of every value.
class Document {
 public:
  Node root() const { return Node(root_.get(), locs_.data(), 0); }
  const Dom& dom() const { return *root_; }
  Dom take_dom() { return std::move(*root_); }

 private:
  friend std::expected<Document, ParseError> parse_document(std::string_view text);
  std::unique_ptr<Dom> root_ = std::make_unique<Dom>();
  std::vector<detail::ValueLoc> locs_;
};

std::expected<Document, ParseError> parse_document(std::string_view text);

}  // namespace tessoru_base::json
