#pragma once
// Decoding of command arguments: one JSON argument object, one parameter at a time, with the
// rejection texts the page receives.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/router/records.h"

namespace tessoru {

// What a parameter is: a JSON argument of one of these types, or a context input.
enum class ParamKind : std::uint8_t {
  kString,      // a JSON string
  kBoolean,     // a JSON boolean
  kInteger,     // a JSON integer that fits a signed 64-bit integer
  kUnsigned,    // a JSON integer from 0 to 4,294,967,295
  kCount,       // a non-negative JSON integer that fits a size
  kNumber,      // a JSON number, read as a 32-bit float
  kStringList,  // a JSON array of strings
  kTurnList,    // a JSON array of conversation turns
  kCueList,     // a JSON array of transcription cues
  kAnyJson,     // any JSON value, as it comes
  kState,       // context: the application state
  kApp,         // context: the application handle
  kWindow,      // context: the calling window
};

struct Param {
  std::string_view key;  // the JSON key (lower camel case), or "state", "app", "window"
  ParamKind kind;
  bool optional = false;
};

constexpr bool is_context(ParamKind kind) {
  return kind == ParamKind::kState || kind == ParamKind::kApp || kind == ParamKind::kWindow;
}

// A decoded JSON argument; std::monostate is an optional argument that was absent or null.
using ArgValue = std::variant<std::monostate, std::string, bool, std::int64_t, std::uint32_t,
                              std::uint64_t, float, std::vector<std::string>, std::vector<TurnDto>,
                              std::vector<AsrCacheCue>, nlohmann::json>;

// Decodes the argument `param` of `command` from the argument object `args` (null when the call
// carried a raw-bytes payload, or when its body was not an object). The error is the full
// rejection text: "invalid args `{key}` for command `{command}`: {detail}".
std::expected<ArgValue, std::string> decode_arg(std::string_view command, const Param& param,
                                                const nlohmann::json* args, bool bytes_payload);

// The detail texts, exposed for the record readers that share them.
namespace arg_detail {
// "invalid type: {found}, expected {wanted}"
std::string invalid_type(const nlohmann::json& found, std::string_view wanted);
// "invalid value: {found}, expected {wanted}"
std::string invalid_value(const nlohmann::json& found, std::string_view wanted);
// How a JSON value is named in the details: `string "5"`, `floating point `5.5``, `integer `-1``,
// `boolean `true``, `null`, `map`, `sequence`.
std::string describe(const nlohmann::json& value);
}  // namespace arg_detail

// Parses a call's argument text. Keys repeated inside one object keep their last value, and the
// object records their names, so that the record readers can reject a repeated field. Answers
// nothing when the text is not JSON.
std::optional<nlohmann::json> parse_arguments(std::string_view text);

// Reads conversation turns and transcription cues; the error is the detail text.
std::expected<TurnDto, std::string> read_turn(const nlohmann::json& value);
std::expected<AsrCacheCue, std::string> read_cache_cue(const nlohmann::json& value);

}  // namespace tessoru
