// Command-argument decoding on any bytes: the argument text parsed as the router parses it, then
// every kind of parameter decoded from it, as a call from the page would be.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/router/args.h"

namespace {

using tessoru::Param;
using tessoru::ParamKind;

constexpr Param kParams[] = {
    {"text", ParamKind::kString},         {"learning", ParamKind::kBoolean},
    {"id", ParamKind::kInteger},          {"atMs", ParamKind::kUnsigned},
    {"limit", ParamKind::kCount, true},   {"speed", ParamKind::kNumber, true},
    {"paras", ParamKind::kStringList},    {"history", ParamKind::kTurnList},
    {"cues", ParamKind::kCueList, true},  {"texts", ParamKind::kAnyJson},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto args = tessoru::parse_arguments(text);
  const nlohmann::json* object = args && args->is_object() ? &*args : nullptr;
  for (const auto& param : kParams) (void)tessoru::decode_arg("fuzz", param, object, false);
  if (args && args->is_array()) {
    for (const auto& item : *args) {
      (void)tessoru::read_turn(item);
      (void)tessoru::read_cache_cue(item);
    }
  }
  return 0;
}
