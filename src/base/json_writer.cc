/*
 * Writes JSON text piece by piece into a string, adding commas, indentation and escapes as it
 * goes. The begin, end, key and value calls must come in document order, and a value inside an
 * object follows its key. They share a stack with one entry per open container and a flag saying
 * that a key awaits its value; from these, before_value decides what separator goes in front.
 * Strings and keys pass through one escaping routine, which append_string also offers without a
 * Writer. A whole nlohmann DOM is written by walking it recursively and making the same calls.
 */
#include "base/json_writer.h"
#include "base/json_string.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tessoru_base::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Bytes that can be copied as they are: printable ASCII other than '"' and '\'.
constexpr bool is_plain_ascii(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Length of the well-formed UTF-8 sequence at s[i] (2 to 4), or the length of its maximal
// ill-formed prefix negated (-1 to -3), following the Unicode recommendation for U+FFFD
// substitution: each maximal subpart of an ill-formed sequence becomes one replacement.
int utf8_sequence(const unsigned char* s, std::size_t i, std::size_t n) {
  const unsigned char c = s[i];
  int len;
  unsigned char lo = 0x80, hi = 0xBF;  // valid range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;       // no overlong forms
    else if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;       // no overlong forms
    else if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  // The narrowed range applies to the second byte alone. ED A0 80, an encoded surrogate, fails
  // here with -1, and its other two bytes then fail one by one as leads, giving three
  // replacements.
  if (i + 1 >= n || s[i + 1] < lo || s[i + 1] > hi) return -1;
  for (int k = 2; k < len; ++k) {
    // Here k bytes were good so far. E2 82 41 gives -2: the two bytes become one U+FFFD, and 41 is
    // read afresh as "A".
    if (i + k >= n || (s[i + k] & 0xC0) != 0x80) return -k;
  }
  return len;
}

// Unchanged bytes are not copied singly: they gather in a run that is flushed before an escape or
// replacement and once at the end. `text` must not view `out`'s own storage, which the reserve may
// move.
void append_escaped(std::string& out, std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  out.reserve(out.size() + n + 2);
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of bytes copied unchanged
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (is_plain_ascii(c)) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const int len = utf8_sequence(s, i, n);
      if (len > 0) {
        // A well-formed sequence stays in the pending run, so nothing is written yet.
        i += static_cast<std::size_t>(len);
        continue;
      }
      out.append(text.data() + run, i - run);
      out.append(kReplacement);
      i += static_cast<std::size_t>(-len);
      run = i;
      continue;
    }
    out.append(text.data() + run, i - run);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
    ++i;
    run = i;
  }
  out.append(text.data() + run, n - run);
  out.push_back('"');
}

// to_chars gives the shortest text that reads back as the same value of type T, whatever the
// locale. A whole double such as 3.0 comes out as "3", which a parser takes for an integer.
template <class T>
void append_number(std::string& out, T v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// Recurses once per nesting level, so the depth of `v` must be bounded by whoever built it.
template <class Dom>
void write_dom(Writer& w, const Dom& v) {
  using nlohmann::detail::value_t;
  switch (v.type()) {
    case value_t::object:
      w.begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        w.key(it.key());
        write_dom(w, it.value());
      }
      w.end_object();
      return;
    case value_t::array:
      w.begin_array();
      for (const auto& item : v) write_dom(w, item);
      w.end_array();
      return;
    case value_t::string:
      w.string(v.template get_ref<const typename Dom::string_t&>());
      return;
    case value_t::boolean:
      w.boolean(v.template get<bool>());
      return;
    case value_t::number_integer:
      w.i64(v.template get<std::int64_t>());
      return;
    case value_t::number_unsigned:
      w.u64(v.template get<std::uint64_t>());
      return;
    case value_t::number_float:
      w.f64(v.template get<double>());
      return;
    // JSON has no binary type, so the bytes become an array of numbers from 0 to 255 and read back
    // as such.
    case value_t::binary:
      w.begin_array();
      for (const auto byte : v.get_binary()) w.u64(byte);
      w.end_array();
      return;
    case value_t::null:
    case value_t::discarded:
      w.null();
      return;
  }
  w.null();
}

}  // namespace

// Indents by the current depth, two spaces a level. Members are indented while their container is
// on the stack, closing brackets after it is popped, which puts the bracket one level further out.
void Writer::newline_indent() {
  out_.push_back('\n');
  out_.append(stack_.size() * 2, ' ');
}

void Writer::before_value() {
  // The key has already written the comma and indentation for this member, so its value adds
  // neither.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  auto& [has_member, is_object] = stack_.back();
  (void)is_object;
  if (has_member) out_.push_back(',');
  has_member = true;
  if (pretty_) newline_indent();
}

Writer& Writer::begin_object() {
  // Must run before the push, so that the comma and the member mark go to the parent and not to
  // the new object.
  before_value();
  out_.push_back('{');
  stack_.emplace_back(false, true);
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_.push_back('[');
  stack_.emplace_back(false, false);
  return *this;
}

Writer& Writer::end_object() {
  // A key left without its value still yields valid JSON.
  if (after_key_) null();
  if (stack_.empty()) return *this;
  const bool had_member = stack_.back().first;
  stack_.pop_back();
  // An empty object stays "{}" even when pretty.
  if (pretty_ && had_member) newline_indent();
  out_.push_back('}');
  return *this;
}

Writer& Writer::end_array() {
  if (stack_.empty()) return *this;
  const bool had_member = stack_.back().first;
  stack_.pop_back();
  if (pretty_ && had_member) newline_indent();
  out_.push_back(']');
  return *this;
}

Writer& Writer::key(std::string_view name) {
  // Two keys in a row give the first a null: key a, then key b, yields {"a":null,"b": so far.
  if (after_key_) null();
  before_value();
  append_escaped(out_, name);
  if (pretty_) {
    out_.append(": ");
  } else {
    out_.push_back(':');
  }
  after_key_ = true;
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_.append("null");
  return *this;
}

Writer& Writer::boolean(bool v) {
  before_value();
  out_.append(v ? "true" : "false");
  return *this;
}

Writer& Writer::i64(std::int64_t v) {
  before_value();
  append_number(out_, v);
  return *this;
}

Writer& Writer::u64(std::uint64_t v) {
  before_value();
  append_number(out_, v);
  return *this;
}

Writer& Writer::f32(float v) {
  // Infinity and NaN have no JSON form. The return comes before before_value because null() calls
  // it itself; twice would add a second comma.
  if (!std::isfinite(v)) return null();
  before_value();
  append_number(out_, v);
  return *this;
}

Writer& Writer::f64(double v) {
  if (!std::isfinite(v)) return null();
  before_value();
  append_number(out_, v);
  return *this;
}

// Keeps a whole float recognisable as a fraction: 3 is written "3.0", while 0.5 stays "0.5".
Writer& Writer::f32_fraction(float v) {
  if (!std::isfinite(v)) return null();
  before_value();
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
  // Whole values come out as "3"; an exponent already reads back as a fraction.
  if (std::memchr(buf, '.', static_cast<std::size_t>(res.ptr - buf)) == nullptr &&
      std::memchr(buf, 'e', static_cast<std::size_t>(res.ptr - buf)) == nullptr) {
    out_.append(".0");
  }
  return *this;
}

void append_string(std::string& out, std::string_view text) {
  append_escaped(out, text);
}

Writer& Writer::string(std::string_view v) {
  before_value();
  append_escaped(out_, v);
  return *this;
}

// The text is appended unchecked and is not indented again, so it must be one complete JSON value.
Writer& Writer::raw(std::string_view json) {
  before_value();
  out_.append(json);
  return *this;
}

Writer& Writer::dom(const nlohmann::json& v) {
  write_dom(*this, v);
  return *this;
}

Writer& Writer::dom(const nlohmann::ordered_json& v) {
  write_dom(*this, v);
  return *this;
}

}  // namespace tessoru_base::json
