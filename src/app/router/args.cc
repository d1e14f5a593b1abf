/*
 * Turns the text of a call into typed argument values, or into the rejection text the page gets.
 * parse_arguments builds the JSON value and leaves a note inside each object that had repeated
 * keys. decode_arg then looks up one parameter and passes its value to read_value, which picks the
 * reader for the parameter's kind. The readers return only a detail text, and decode_arg adds the
 * key and command. The notes are ordinary object members, so a value handed on as JSON must go
 * through without_notes, while the record readers use them to refuse duplicates.
 */
#include "app/router/args.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/json_depth.h"

namespace tessoru {

namespace {

using nlohmann::json;

// Takes the command first although the text prints the key first; both are string views, so
// swapped arguments would compile unnoticed.
std::string wrap(std::string_view command, std::string_view key, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::string float_text(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return "NaN";
  std::string out(buf, end);
  // to_chars writes a whole number without a point, so 5.0 comes out as "5" and gets ".0" to stay
  // distinct from an integer. A text with a point or exponent is left alone, and the 'n' keeps
  // "inf" and "nan" unchanged.
  if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
  return out;
}

// decode_arg uses these names when a required argument is null. They repeat the names read_value
// passes for a value of the wrong type, so a change in one place belongs in the other too.
std::string_view wanted_name(ParamKind kind) {
  switch (kind) {
    case ParamKind::kString:
      return "a string";
    case ParamKind::kBoolean:
      return "a boolean";
    case ParamKind::kInteger:
      return "i64";
    case ParamKind::kUnsigned:
      return "u32";
    case ParamKind::kCount:
      return "usize";
    case ParamKind::kNumber:
      return "f32";
    case ParamKind::kStringList:
    case ParamKind::kTurnList:
    case ParamKind::kCueList:
      return "a sequence";
    default:
      return "any valid JSON value";
  }
}

// A JSON integer into [lo, hi]; a value of another kind is a type mismatch, one outside the range
// an out-of-range value.
template <class T>
std::expected<T, std::string> read_int(const json& v, std::string_view wanted) {
  // This test must come first: the JSON library stores a parsed non-negative integer as unsigned,
  // and is_number_integer is true for unsigned values as well. For u32, 4294967295 passes and
  // 4294967296 is an invalid value.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return std::unexpected(arg_detail::invalid_value(v, wanted));
    }
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    // Here i is normally negative, so an unsigned target refuses it: -1 for u32 gives "invalid
    // value: integer `-1`, expected u32". The signed target in use is std::int64_t, which holds
    // every i, so that path needs no range test.
    if constexpr (std::is_unsigned_v<T>) {
      if (i < 0) return std::unexpected(arg_detail::invalid_value(v, wanted));
      if (static_cast<std::uint64_t>(i) >
          static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return std::unexpected(arg_detail::invalid_value(v, wanted));
      }
    }
    return static_cast<T>(i);
  }
  // Floating-point numbers end here too, even whole ones: 5.0 is a type mismatch and is not
  // rounded to 5.
  return std::unexpected(arg_detail::invalid_type(v, wanted));
}

std::expected<std::string, std::string> read_string(const json& v) {
  if (!v.is_string()) return std::unexpected(arg_detail::invalid_type(v, "a string"));
  return v.get<std::string>();
}

// Declared ahead because read_value needs it before its definition.
json without_notes(const json& v);

// A number narrowed to a float; beyond the float range it becomes an infinity.
float to_f32(double d) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Converting a double outside the float range is undefined in C++, so both ends are tested
  // before the cast. 1e39 becomes infinity and -1e39 negative infinity.
  if (d > kMax) return std::numeric_limits<float>::infinity();
  if (d < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

// Each case must return the ArgValue alternative that belongs to its kind, since the variant's
// type is all that tells the receiver what was decoded. Null arguments are normally settled in
// decode_arg before this point.
std::expected<ArgValue, std::string> read_value(ParamKind kind, const json& v) {
  switch (kind) {
    case ParamKind::kString: {
      auto s = read_string(v);
      if (!s) return std::unexpected(s.error());
      return ArgValue(std::move(*s));
    }
    case ParamKind::kBoolean:
      if (!v.is_boolean()) return std::unexpected(arg_detail::invalid_type(v, "a boolean"));
      return ArgValue(v.get<bool>());
    case ParamKind::kInteger: {
      auto i = read_int<std::int64_t>(v, "i64");
      if (!i) return std::unexpected(i.error());
      return ArgValue(*i);
    }
    case ParamKind::kUnsigned: {
      auto u = read_int<std::uint32_t>(v, "u32");
      if (!u) return std::unexpected(u.error());
      return ArgValue(*u);
    }
    case ParamKind::kCount: {
      auto c = read_int<std::size_t>(v, "usize");
      if (!c) return std::unexpected(c.error());
      // The range was checked against std::size_t; the cast then selects the variant's
      // std::uint64_t alternative whatever type std::size_t is on the platform.
      return ArgValue(static_cast<std::uint64_t>(*c));
    }
    case ParamKind::kNumber:
      if (!v.is_number()) return std::unexpected(arg_detail::invalid_type(v, "f32"));
      return ArgValue(to_f32(v.get<double>()));
    case ParamKind::kStringList: {
      if (!v.is_array()) return std::unexpected(arg_detail::invalid_type(v, "a sequence"));
      std::vector<std::string> out;
      out.reserve(v.size());
      // The first item that is not a string rejects the whole list. The error describes that item
      // but not its position; the turn and cue lists below behave the same way.
      for (const auto& item : v) {
        auto s = read_string(item);
        if (!s) return std::unexpected(s.error());
        out.push_back(std::move(*s));
      }
      return ArgValue(std::move(out));
    }
    case ParamKind::kTurnList: {
      if (!v.is_array()) return std::unexpected(arg_detail::invalid_type(v, "a sequence"));
      std::vector<TurnDto> out;
      out.reserve(v.size());
      for (const auto& item : v) {
        auto t = read_turn(item);
        if (!t) return std::unexpected(t.error());
        out.push_back(std::move(*t));
      }
      return ArgValue(std::move(out));
    }
    case ParamKind::kCueList: {
      if (!v.is_array()) return std::unexpected(arg_detail::invalid_type(v, "a sequence"));
      std::vector<AsrCacheCue> out;
      out.reserve(v.size());
      for (const auto& item : v) {
        auto c = read_cache_cue(item);
        if (!c) return std::unexpected(c.error());
        out.push_back(std::move(*c));
      }
      return ArgValue(std::move(out));
    }
    case ParamKind::kAnyJson:
      return ArgValue(without_notes(v));
    // The context kinds reach this branch, as they are not read from JSON.
    default:
      return std::unexpected(std::string("not a JSON argument"));
  }
}

std::string missing_field(std::string_view name) {
  return fmt::format("missing field `{}`", name);
}

// The key under which an object keeps the names of its repeated keys; no JSON text from the page
// can produce it by accident (it starts with a NUL).
const std::string kRepeatedKeys("\0repeated", 9);

// The first of `fields` that the object had more than once.
std::optional<std::string> repeated_field(const json& object,
                                          std::initializer_list<std::string_view> fields) {
  // The note exists only on objects that had a repeat. The result follows the order in which
  // repeats were met, not the order of `fields`, and a repeated key outside `fields` is ignored.
  auto it = object.find(kRepeatedKeys);
  if (it == object.end()) return std::nullopt;
  for (const auto& name : *it) {
    for (auto f : fields) {
      if (name.get_ref<const std::string&>() == f) return std::string(f);
    }
  }
  return std::nullopt;
}

// A value handed on as it came, without the repeated-key notes.
json without_notes(const json& v) {
  // Notes can sit at any level, so the copy goes down through objects and arrays. The recursion is
  // bounded for parsed arguments by the depth limit in parse_arguments.
  if (v.is_object()) {
    json out = json::object();
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() != kRepeatedKeys) out[it.key()] = without_notes(it.value());
    }
    return out;
  }
  if (v.is_array()) {
    json out = json::array();
    for (const auto& item : v) out.push_back(without_notes(item));
    return out;
  }
  return v;
}

std::string duplicate_field(std::string_view name) {
  return fmt::format("duplicate field `{}`", name);
}

}  // namespace

namespace arg_detail {

std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    // Kept apart from the signed case so that a number above the signed 64-bit maximum prints its
    // real digits.
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(v.get<double>()));
    case json::value_t::string:
      // dump adds the quotes and escapes. The replace handler substitutes invalid UTF-8, where the
      // default handler would throw while an error text is being built.
      return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "unexpected value";
  }
}

std::string invalid_type(const json& found, std::string_view wanted) {
  return fmt::format("invalid type: {}, expected {}", describe(found), wanted);
}

std::string invalid_value(const json& found, std::string_view wanted) {
  return fmt::format("invalid value: {}, expected {}", describe(found), wanted);
}

}  // namespace arg_detail

std::optional<json> parse_arguments(std::string_view text) {
  // One entry for each object still being parsed: the keys seen so far, and those seen again.
  struct Open {
    std::vector<std::string> keys;
    std::vector<std::string> repeated;
  };
  // Used as a stack, so a key is compared only with keys of its own object. In {"a":{"a":1}}
  // nothing is repeated.
  std::vector<Open> open;
  // Past the limit the text is refused whole: the readers and copies of a value recurse.
  bool too_deep = false;
  json::parser_callback_t note_keys = [&open, &too_deep](int depth, json::parse_event_t event,
                                                         json& parsed) {
    switch (event) {
      case json::parse_event_t::array_start:
        // The outermost container has depth 0, so kMaxDepth nested levels pass and the next one is
        // refused. Returning false discards the container, which keeps the value being built from
        // growing deeper.
        if (static_cast<std::size_t>(depth) >= tessoru_base::json::kMaxDepth) too_deep = true;
        return !too_deep;
      case json::parse_event_t::object_start:
        if (static_cast<std::size_t>(depth) >= tessoru_base::json::kMaxDepth) too_deep = true;
        if (too_deep) return false;
        open.emplace_back();
        break;
      case json::parse_event_t::key: {
        // An object refused for its depth has no entry here, yet its keys may still be reported.
        // With only arrays around it the stack is empty, and back() would be undefined.
        if (open.empty()) break;
        auto& o = open.back();
        const auto& key = parsed.get_ref<const std::string&>();
        if (std::find(o.keys.begin(), o.keys.end(), key) != o.keys.end()) {
          o.repeated.push_back(key);
        } else {
          o.keys.push_back(key);
        }
        break;
      }
      case json::parse_event_t::object_end:
        if (open.empty()) break;
        // The note is added once the object is complete. For {"role":"a","role":"b","text":"c"} it
        // holds ["role"], and read_turn then answers "duplicate field `role`".
        if (!open.back().repeated.empty() && parsed.is_object()) {
          parsed[kRepeatedKeys] = std::move(open.back().repeated);
        }
        open.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  json out = json::parse(text, note_keys, /*allow_exceptions=*/false);
  // too_deep needs its own test: a refused inner container is merely left out of its parent, so
  // the remaining value could look like a valid result.
  if (out.is_discarded() || too_deep) return std::nullopt;
  return out;
}

// Accepts an object, or an array in the order role, text, such as ["user","hi"]. Checks run in a
// fixed order and the first failure is returned: duplicates, then role, then text. Other keys of
// an object are ignored.
std::expected<TurnDto, std::string> read_turn(const json& v) {
  if (v.is_object()) {
    if (auto dup = repeated_field(v, {"role", "text"}))
      return std::unexpected(duplicate_field(*dup));
    TurnDto turn;
    auto role = v.find("role");
    if (role == v.end()) return std::unexpected(missing_field("role"));
    auto r = read_string(*role);
    if (!r) return std::unexpected(r.error());
    auto text = v.find("text");
    if (text == v.end()) return std::unexpected(missing_field("text"));
    auto t = read_string(*text);
    if (!t) return std::unexpected(t.error());
    turn.role = std::move(*r);
    turn.text = std::move(*t);
    return turn;
  }
  if (v.is_array()) {
    // The exact length is required before indexing, because reading past the end of a const JSON
    // array is undefined.
    if (v.size() != 2) {
      return std::unexpected(
          fmt::format("invalid length {}, expected struct TurnDto with 2 elements", v.size()));
    }
    auto r = read_string(v[0]);
    if (!r) return std::unexpected(r.error());
    auto t = read_string(v[1]);
    if (!t) return std::unexpected(t.error());
    return TurnDto{std::move(*r), std::move(*t)};
  }
  return std::unexpected(arg_detail::invalid_type(v, "struct TurnDto"));
}

// Unlike a turn, a cue has no array form. Duplicates are refused before any field is read,
// including those of the optional fields.
std::expected<AsrCacheCue, std::string> read_cache_cue(const json& v) {
  if (!v.is_object()) return std::unexpected(arg_detail::invalid_type(v, "struct AsrCacheCue"));
  if (auto dup = repeated_field(v, {"start_ms", "end_ms", "text", "confirmed", "char_ms"})) {
    return std::unexpected(duplicate_field(*dup));
  }
  AsrCacheCue cue;
  // Writes `out` only on success. A missing field and an unsuitable value give different texts,
  // and null counts as a type mismatch here.
  auto required_u32 = [&](const char* name,
                          std::uint32_t& out) -> std::expected<void, std::string> {
    auto it = v.find(name);
    if (it == v.end()) return std::unexpected(missing_field(name));
    auto n = read_int<std::uint32_t>(*it, "u32");
    if (!n) return std::unexpected(n.error());
    out = *n;
    return {};
  };
  if (auto ok = required_u32("start_ms", cue.start_ms); !ok) return std::unexpected(ok.error());
  if (auto ok = required_u32("end_ms", cue.end_ms); !ok) return std::unexpected(ok.error());
  auto text = v.find("text");
  if (text == v.end()) return std::unexpected(missing_field("text"));
  auto t = read_string(*text);
  if (!t) return std::unexpected(t.error());
  cue.text = std::move(*t);
  // `confirmed` and `char_ms` may be left out (lines not yet checked, lines without times).
  if (auto it = v.find("confirmed"); it != v.end() && !it->is_null()) {
    // Null was treated as left out above, but any other non-boolean is refused, so 1 does not
    // count as true.
    if (!it->is_boolean()) return std::unexpected(arg_detail::invalid_type(*it, "a boolean"));
    cue.confirmed = it->get<bool>();
  }
  if (auto it = v.find("char_ms"); it != v.end() && !it->is_null()) {
    if (!it->is_array()) return std::unexpected(arg_detail::invalid_type(*it, "a sequence"));
    // The list is created before the loop, so an empty array gives a present but empty list, while
    // an absent or null `char_ms` leaves the field unset.
    auto& times = cue.char_ms.emplace();
    times.reserve(it->size());
    for (const auto& item : *it) {
      auto n = read_int<std::uint32_t>(item, "u32");
      if (!n) return std::unexpected(n.error());
      times.push_back(*n);
    }
  }
  return cue;
}

std::expected<ArgValue, std::string> decode_arg(std::string_view command, const Param& param,
                                                const json* args, bool bytes_payload) {
  // Checked before anything else, so a bytes payload rejects even an optional parameter.
  if (bytes_payload) {
    return std::unexpected(wrap(
        command, param.key,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    command, param.key)));
  }
  const json* value = nullptr;
  // A missing or non-object argument value counts as having no keys: optional parameters come out
  // empty and required ones are reported missing.
  if (args != nullptr && args->is_object()) {
    auto it = args->find(param.key);
    if (it != args->end()) value = &*it;
  }
  if (value == nullptr) {
    if (param.optional) return ArgValue{};
    return std::unexpected(wrap(
        command, param.key, fmt::format("command {} missing required key {}", command, param.key)));
  }
  // The order of the null tests matters. An optional parameter turns null into std::monostate,
  // even for kAnyJson; a required kAnyJson keeps null as its value; the other required kinds
  // reject it.
  if (value->is_null() && param.optional) return ArgValue{};
  if (value->is_null() && param.kind != ParamKind::kAnyJson) {
    return std::unexpected(
        wrap(command, param.key, arg_detail::invalid_type(*value, wanted_name(param.kind))));
  }
  auto out = read_value(param.kind, *value);
  if (!out) return std::unexpected(wrap(command, param.key, out.error()));
  return out;
}

}  // namespace tessoru
