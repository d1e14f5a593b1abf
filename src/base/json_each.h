#pragma once
// The strict reader (base/json_reader.h) for a long list: the elements of the document's root are
// handed over one by one as they are read, so that a reader of many rows or members builds its own
// records without holding the whole document as one DOM first.

#include <expected>
#include <functional>
#include <string_view>

#include "base/json_reader.h"

namespace tessoru_base::json {

// Called with each element of the root in document order: for an object, the member's name and
// value; for an array, an empty name and the element.
using EachElement = std::function<void(std::string_view name, Dom&& value)>;

// `parse_strict` (same checks, same errors at the same positions, the root's member names checked
// for duplicates by hash) for a root of kind `kind` (an array or an object), whose elements go to
// `each` as soon as each is complete instead of into the answer; the answer is then the empty
// root. A root of another kind is answered whole and nothing is handed over. On an error, the
// elements before it may already have been handed over.
std::expected<Dom, ParseError> parse_strict_each(std::string_view text, Dom::value_t kind,
                                                 const EachElement& each);

}  // namespace tessoru_base::json
