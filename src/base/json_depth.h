#pragma once
// How deep JSON from outside may nest, and a parse that holds to it.
//
// nlohmann parses and frees without recursion, but copying, comparing, serialising and every
// record reader here recurse over the DOM: a document 100,000 levels deep would overflow the
// stack there. No record here nests more than a few levels, so 512 leaves ample room.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessoru_base::json {

inline constexpr std::size_t kMaxDepth = 512;

// nlohmann's parse of a complete document, refused (a discarded value, as
// `parse(text, nullptr, false)` answers for invalid JSON) when arrays and objects nest deeper
// than kMaxDepth. J is nlohmann::json or nlohmann::ordered_json.
template <class J>
J parse_bounded(std::string_view text);

}  // namespace tessoru_base::json
