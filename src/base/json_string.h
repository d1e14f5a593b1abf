#pragma once
// One JSON string written exactly as the ordered writer writes it (quoted; `"`, `\` and control
// characters escaped; invalid UTF-8 replaced by U+FFFD), for code that writes a very large record
// straight into one reserved buffer.

#include <string>
#include <string_view>

namespace tessoru_base::json {

void append_string(std::string& out, std::string_view text);

}  // namespace tessoru_base::json
