#include "base/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <unordered_set>

#include <fmt/format.h>

#include "base/json_depth.h"
#include "base/json_each.h"
#include "base/json_writer.h"

namespace tessoru_base::json {

namespace {

using nlohmann::detail::value_t;
using Array = Dom::array_t;
using Object = Dom::object_t;

// 1-based line and byte column of a 0-based offset.
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (const char* p = text.data(); (p = static_cast<const char*>(
                                          std::memchr(p, '\n', text.data() + offset - p))) != nullptr;
       ++p) {
    ++line;
    line_start = static_cast<std::size_t>(p - text.data()) + 1;
  }
  return {line, offset - line_start + 1};
}

ParseError error_at(std::string_view text, std::size_t offset, std::string message) {
  const auto [line, column] = line_column(text, offset);
  return ParseError{std::move(message), line, column};
}

// Cuts a text to at most `limit` bytes on a character boundary.
std::string clip(std::string s, std::size_t limit) {
  if (s.size() <= limit) return s;
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  s.resize(cut);
  s += "…";
  return s;
}

// nlohmann's message without its "[json.exception...] parse error at line L, column C: " prefix.
std::string syntax_message(const nlohmann::detail::exception& ex) {
  std::string_view what = ex.what();
  if (const auto column = what.find(", column "); column != std::string_view::npos) {
    if (const auto colon = what.find(": ", column); colon != std::string_view::npos) {
      what.remove_prefix(colon + 2);
    }
  } else if (const auto bracket = what.find("] "); bracket != std::string_view::npos) {
    what.remove_prefix(bracket + 2);
  }
  return clip(std::string(what), 240);
}

// An iterator over the text that leaves its position where the SAX handler can see it, so that the
// handler knows how far nlohmann's lexer has read when a callback arrives.
struct TrackingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at;
  const char** mirror;

  reference operator*() const { return *at; }
  TrackingIterator& operator++() {
    *mirror = ++at;
    return *this;
  }
  TrackingIterator operator++(int) {
    auto old = *this;
    ++*this;
    return old;
  }
  bool operator==(const TrackingIterator& o) const { return at == o.at; }
};

// Builds the DOM from SAX events. With Located, it also records where each value begins.
template <bool Located>
class Builder {
 public:
  using number_integer_t = Dom::number_integer_t;
  using number_unsigned_t = Dom::number_unsigned_t;
  using number_float_t = Dom::number_float_t;
  using string_t = Dom::string_t;
  using binary_t = Dom::binary_t;

  Builder(std::string_view text, Dom& root, std::vector<detail::ValueLoc>* locs, const char* const* mirror)
      : text_(text), root_(root), locs_(locs), mirror_(mirror) {}

  // Hands each element of a root of kind `kind` to `each` once it is complete, instead of keeping
  // it in the root.
  void hand_over(value_t kind, const EachElement& each) {
    each_kind_ = kind;
    each_ = &each;
  }

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(number_integer_t v) { return put(v); }
  bool number_unsigned(number_unsigned_t v) { return put(v); }
  bool number_float(number_float_t v, const string_t&) { return put(v); }
  bool string(string_t& v) { return put(std::move(v)); }
  bool binary(binary_t&) { return false; }  // never produced by JSON text

  bool start_object(std::size_t) {
    if (too_deep()) return false;
    stack_.push_back(place(Dom(value_t::object)));
    if (names_.size() < stack_.size()) names_.resize(stack_.size());
    if constexpr (Located) open_.push_back(locs_->size() - 1);
    return true;
  }
  bool start_array(std::size_t) {
    if (too_deep()) return false;
    stack_.push_back(place(Dom(value_t::array)));
    if constexpr (Located) open_.push_back(locs_->size() - 1);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    if (handing_over()) return root_key(name);
    auto& object = stack_.back()->template get_ref<Object&>();
    const Object::value_type* duplicate = nullptr;
    auto& names = names_[stack_.size() - 1];
    if (object.size() < kScanLimit) {
      // Small objects, the usual case, are checked by comparing with every name so far.
      for (const auto& member : object) {
        if (member.first == name) {
          duplicate = &member;
          break;
        }
      }
      if (duplicate == nullptr) object.Object::Container::emplace_back(std::move(name), Dom());
    } else {
      // Larger ones by hash: the set holds the members' indices and hashes the names they point at.
      if (!names) {
        names = std::make_unique<NameSet>(0, NameHash{&object}, NameEqual{&object});
        for (std::size_t i = 0; i < object.size(); ++i) names->insert(i);
      }
      object.Object::Container::emplace_back(std::move(name), Dom());
      if (const auto [at, inserted] = names->insert(object.size() - 1); !inserted) {
        duplicate = &object.begin()[*at];
      }
    }
    if (duplicate != nullptr) {
      needs_position_ = true;
      if constexpr (Located) {
        error_ = error_at(text_, value_begin(),
                          fmt::format("duplicate field `{}`", clip(duplicate->first, 80)));
      }
      return false;
    }
    if constexpr (Located) cursor_ = current();
    slot_ = &object.back().second;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    const std::size_t offset = position > 0 ? position - 1 : 0;
    if (done_) {
      error_ = error_at(text_, offset, "trailing characters");
    } else {
      error_ = error_at(text_, offset, syntax_message(ex));
    }
    return false;
  }

  // The fast pass found a fault whose position only the located pass follows.
  bool needs_position() const { return needs_position_; }
  ParseError take_error() {
    return error_ ? std::move(*error_) : ParseError{"invalid JSON", 0, 0};
  }

 private:
  template <class V>
  bool put(V&& v) {
    place(Dom(std::forward<V>(v)));
    if constexpr (Located) {
      auto& loc = locs_->back();
      loc.next = locs_->size();
      cursor_ = current();
    }
    if (stack_.empty()) done_ = true;
    if (handing_over()) deliver();
    return true;
  }

  // Whether the parser is directly inside a root whose elements are handed over.
  bool handing_over() const {
    return each_ != nullptr && stack_.size() == 1 && root_.type() == each_kind_;
  }

  // A member name of the root: checked against every earlier one by hash.
  bool root_key(string_t& name) {
    const auto [at, inserted] = root_names_.insert(std::move(name));
    if (!inserted) {
      needs_position_ = true;  // the located pass, which keeps the root whole, names it
      return false;
    }
    element_name_ = *at;
    slot_ = &element_;
    return true;
  }

  void deliver() {
    (*each_)(element_name_, std::move(element_));
    element_ = Dom();
    element_name_ = {};
  }

  // Stores a new value where the parser is: the root, the next array element or the member whose
  // key was just read.
  Dom* place(Dom&& v) {
    if constexpr (Located) {
      const auto [line, column] = advance_to(value_begin());
      locs_->push_back(detail::ValueLoc{line, column, 0});
      cursor_ = current();
    }
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    if (handing_over() && root_.is_array()) {
      element_ = std::move(v);
      return &element_;
    }
    Dom* parent = stack_.back();
    if (parent->is_array()) {
      auto& array = parent->template get_ref<Array&>();
      array.push_back(std::move(v));
      return &array.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }

  bool too_deep() {
    if (stack_.size() < kMaxDepth) return false;
    needs_position_ = true;
    if constexpr (Located) {
      error_ =
          error_at(text_, value_begin(), fmt::format("nesting deeper than {} levels", kMaxDepth));
    }
    return true;
  }

  bool close() {
    if (stack_.size() <= names_.size()) names_[stack_.size() - 1].reset();
    stack_.pop_back();
    if constexpr (Located) {
      (*locs_)[open_.back()].next = locs_->size();
      open_.pop_back();
      cursor_ = current();
    }
    if (stack_.empty()) done_ = true;
    if (handing_over()) deliver();
    return true;
  }

  std::size_t current() const { return static_cast<std::size_t>(*mirror_ - text_.data()); }

  // Where the value (or key) being reported starts: past the separators that follow the last token.
  // A number's lexer reads one byte ahead, which is a separator or a closing bracket, never the
  // start of a value, so this holds after numbers too.
  std::size_t value_begin() const {
    std::size_t i = cursor_;
    while (i < text_.size()) {
      const char c = text_[i];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ',' && c != ':') break;
      ++i;
    }
    // Skip a leading byte order mark, as the lexer does.
    if (i == 0 && text_.starts_with("\xEF\xBB\xBF")) {
      i = 3;
      while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\n' || text_[i] == '\r')) ++i;
    }
    return i;
  }

  // Line and column of an offset at or after the previous one, counted incrementally.
  std::pair<std::size_t, std::size_t> advance_to(std::size_t offset) {
    while (scan_ < offset) {
      const void* nl = std::memchr(text_.data() + scan_, '\n', offset - scan_);
      if (nl == nullptr) {
        scan_ = offset;
        break;
      }
      scan_ = static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data()) + 1;
      ++line_;
      line_start_ = scan_;
    }
    return {line_, offset - line_start_ + 1};
  }

  // Member names of an open object past kScanLimit, as indices into the object's members.
  static constexpr std::size_t kScanLimit = 16;
  struct NameHash {
    const Object* object;
    std::size_t operator()(std::size_t i) const {
      return std::hash<std::string_view>()(object->begin()[i].first);
    }
  };
  struct NameEqual {
    const Object* object;
    bool operator()(std::size_t a, std::size_t b) const {
      return object->begin()[a].first == object->begin()[b].first;
    }
  };
  using NameSet = std::unordered_set<std::size_t, NameHash, NameEqual>;

  std::string_view text_;
  Dom& root_;
  std::vector<detail::ValueLoc>* locs_;
  const char* const* mirror_;
  std::vector<Dom*> stack_;
  std::vector<std::unique_ptr<NameSet>> names_;  // by depth in stack_; set only for large objects
  Dom* slot_ = nullptr;
  bool done_ = false;
  bool needs_position_ = false;
  std::optional<ParseError> error_;

  // Handing over only.
  const EachElement* each_ = nullptr;
  value_t each_kind_ = value_t::null;
  Dom element_;
  std::string_view element_name_;
  std::unordered_set<std::string> root_names_;

  // Located only.
  std::vector<std::size_t> open_;
  std::size_t cursor_ = 0;
  std::size_t scan_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
};

std::string describe(const Dom& v) {
  switch (v.type()) {
    case value_t::null: return "null";
    case value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case value_t::number_float: {
      char buf[32];
      const auto res = std::to_chars(buf, buf + sizeof buf, v.get<double>());
      std::string s(buf, res.ptr);
      if (s.find_first_of(".e") == std::string::npos) s += ".0";
      return fmt::format("floating point `{}`", s);
    }
    case value_t::string: return "string " + clip(to_json(v.get_ref<const std::string&>()), 80);
    case value_t::array: return "sequence";
    case value_t::object: return "map";
    default: return "value";
  }
}

template <class T>
constexpr std::string_view expected_name() {
  if constexpr (std::is_same_v<T, std::string>) return "a string";
  else if constexpr (std::is_same_v<T, bool>) return "a boolean";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, float>) return "f32";
  else return "f64";
}

}  // namespace

std::string ParseError::text() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

namespace {

// The fast pass, with the root's elements handed to `each` when one is given.
std::expected<Dom, ParseError> parse_fast(std::string_view text, Dom::value_t kind,
                                          const EachElement* each) {
  Dom root;
  bool ok;
  bool needs_position;
  ParseError error;
  {
    Builder<false> builder(text, root, nullptr, nullptr);
    if (each != nullptr) builder.hand_over(kind, *each);
    ok = Dom::sax_parse(text.data(), text.data() + text.size(), &builder);
    needs_position = builder.needs_position();
    if (!ok && !needs_position) error = builder.take_error();
  }
  if (ok) return root;
  if (needs_position) {
    // The fast pass does not follow positions; the located pass stops at the same place.
    auto located = parse_document(text);
    if (!located) return std::unexpected(std::move(located.error()));
    return std::unexpected(ParseError{"invalid JSON", 0, 0});
  }
  return std::unexpected(std::move(error));
}

}  // namespace

std::expected<Dom, ParseError> parse_strict(std::string_view text) {
  return parse_fast(text, Dom::value_t::null, nullptr);
}

std::expected<Dom, ParseError> parse_strict_each(std::string_view text, Dom::value_t kind,
                                                 const EachElement& each) {
  return parse_fast(text, kind, &each);
}

std::expected<Document, ParseError> parse_document(std::string_view text) {
  Document doc;
  const char* mirror = text.data();
  Builder<true> builder(text, *doc.root_, &doc.locs_, &mirror);
  const TrackingIterator first{text.data(), &mirror};
  const TrackingIterator last{text.data() + text.size(), &mirror};
  if (!Dom::sax_parse(first, last, &builder)) return std::unexpected(builder.take_error());
  return doc;
}

std::size_t Node::line() const { return locs_[index_].line; }
std::size_t Node::column() const { return locs_[index_].column; }

ParseError Node::error(std::string message) const { return ParseError{std::move(message), line(), column()}; }

ParseError Node::invalid_type(std::string_view what) const {
  return error(fmt::format("invalid type: {}, expected {}", describe(*value_), what));
}

std::expected<std::optional<Node>, ParseError> Node::find(std::string_view name) const {
  if (!value_->is_object()) return std::unexpected(invalid_type("a map"));
  std::size_t child = index_ + 1;
  for (const auto& [key, member] : value_->get_ref<const Object&>()) {
    if (key == name) return std::optional<Node>(Node(&member, locs_, child));
    child = locs_[child].next;
  }
  return std::optional<Node>();
}

std::expected<Node, ParseError> Node::member(std::string_view name) const {
  auto found = find(name);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::unexpected(error(fmt::format("missing field `{}`", name)));
  return **found;
}

std::expected<std::vector<Node>, ParseError> Node::elements() const {
  if (!value_->is_array()) return std::unexpected(invalid_type("a sequence"));
  const auto& array = value_->get_ref<const Array&>();
  std::vector<Node> out;
  out.reserve(array.size());
  std::size_t child = index_ + 1;
  for (const auto& item : array) {
    out.push_back(Node(&item, locs_, child));
    child = locs_[child].next;
  }
  return out;
}

template <class T>
std::expected<T, ParseError> Node::as() const {
  constexpr std::string_view want = expected_name<T>();
  const Dom& v = *value_;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return std::unexpected(invalid_type(want));
    return v.get_ref<const std::string&>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) return std::unexpected(invalid_type(want));
    return v.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (!v.is_number_integer()) return std::unexpected(invalid_type(want));
    const auto out_of_range = [&] { return error(fmt::format("invalid value: {}, expected {}", describe(v), want)); };
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::unexpected(out_of_range());
      return static_cast<T>(u);
    }
    const auto i = v.get<std::int64_t>();
    if (i < 0 && std::is_unsigned_v<T>) return std::unexpected(out_of_range());
    if constexpr (std::is_signed_v<T>) {
      if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) return std::unexpected(out_of_range());
    }
    return static_cast<T>(i);
  } else {
    if (!v.is_number()) return std::unexpected(invalid_type(want));
    const double d = v.get<double>();
    if constexpr (std::is_same_v<T, float>) {
      if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
        return std::unexpected(error(fmt::format("invalid value: {}, expected {}", describe(v), want)));
      }
    }
    return static_cast<T>(d);
  }
}

template std::expected<std::string, ParseError> Node::as<std::string>() const;
template std::expected<bool, ParseError> Node::as<bool>() const;
template std::expected<std::int64_t, ParseError> Node::as<std::int64_t>() const;
template std::expected<std::uint64_t, ParseError> Node::as<std::uint64_t>() const;
template std::expected<std::uint32_t, ParseError> Node::as<std::uint32_t>() const;
template std::expected<float, ParseError> Node::as<float>() const;
template std::expected<double, ParseError> Node::as<double>() const;

}  // namespace tessoru_base::json
