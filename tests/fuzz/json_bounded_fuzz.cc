// The depth-bounded parse on any bytes: within the limit it reads exactly what nlohmann reads, and
// what it reads can be copied, compared and serialised (all recursive) without harm.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json_depth.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto bounded = tessoru_base::json::parse_bounded<nlohmann::ordered_json>(text);
  if (bounded.is_discarded()) return 0;
  const auto plain = nlohmann::ordered_json::parse(text, nullptr, false);
  if (plain.is_discarded() || plain != bounded) __builtin_trap();
  const auto copy = bounded;
  (void)copy.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return 0;
}
