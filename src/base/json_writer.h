#pragma once
// The one ordered JSON writer for records sent to the page, stored documents and backups.
//
// Values are written in the order they are given (declaration order of a record), compact by
// default or pretty (2-space indent, no final line feed). Strings are UTF-8 unescaped except for
// `"`, `\` and control characters; invalid UTF-8 is replaced by U+FFFD. Floats are written shortest
// (`std::to_chars(float)` for 32-bit values); non-finite numbers are written as null. Nothing here
// throws.
//
// A record opts in with a member `void write_json(tessoru_base::json::Writer&) const`; `value()`
// then accepts it, and also std::optional (null when empty), std::vector and nlohmann values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessoru_base::json {

class Writer;

template <class T>
concept WritesJson = requires(const T& t, Writer& w) { t.write_json(w); };

class Writer {
 public:
  explicit Writer(bool pretty = false) : pretty_(pretty) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);

  Writer& null();
  Writer& boolean(bool v);
  Writer& i64(std::int64_t v);
  Writer& u64(std::uint64_t v);
  Writer& f32(float v);   // shortest form that reads back as the same float
  Writer& f64(double v);  // shortest form that reads back as the same double
  // A float written so that it always reads as a fraction ("1.0" rather than "1").
  Writer& f32_fraction(float v);
  Writer& string(std::string_view v);
  Writer& raw(std::string_view json);  // an already-serialised JSON value, copied as it is
  Writer& dom(const nlohmann::json& v);
  Writer& dom(const nlohmann::ordered_json& v);

  // Generic entry point for records, containers and scalars.
  template <class T>
  Writer& value(const T& v) {
    using U = std::remove_cvref_t<T>;
    if constexpr (WritesJson<U>) {
      v.write_json(*this);
      return *this;
    } else if constexpr (std::is_same_v<U, bool>) {
      return boolean(v);
    } else if constexpr (std::is_same_v<U, float>) {
      return f32(v);
    } else if constexpr (std::is_same_v<U, double>) {
      return f64(v);
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
      return i64(static_cast<std::int64_t>(v));
    } else if constexpr (std::is_integral_v<U>) {
      return u64(static_cast<std::uint64_t>(v));
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
      return string(std::string_view(v));
    } else if constexpr (std::is_same_v<U, std::nullptr_t> || std::is_same_v<U, std::nullopt_t>) {
      return null();
    } else if constexpr (std::is_same_v<U, nlohmann::json> || std::is_same_v<U, nlohmann::ordered_json>) {
      return dom(v);
    } else if constexpr (requires { v.has_value(); *v; }) {
      return v.has_value() ? value(*v) : null();
    } else {
      begin_array();
      for (const auto& item : v) value(item);
      return end_array();
    }
  }

  // key(name) followed by value(v).
  template <class T>
  Writer& field(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }

  // A field that is left out entirely when the optional is empty.
  template <class T>
  Writer& field_if(std::string_view name, const std::optional<T>& v) {
    if (v) field(name, *v);
    return *this;
  }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent();

  std::string out_;
  bool pretty_;
  // One entry per open container: whether it has a member yet, and whether it is an object.
  std::vector<std::pair<bool, bool>> stack_;
  bool after_key_ = false;
};

// Serialises one value compactly.
template <class T>
std::string to_json(const T& v) {
  Writer w;
  w.value(v);
  return w.take();
}

// Serialises one value pretty-printed.
template <class T>
std::string to_json_pretty(const T& v) {
  Writer w(true);
  w.value(v);
  return w.take();
}

}  // namespace tessoru_base::json
