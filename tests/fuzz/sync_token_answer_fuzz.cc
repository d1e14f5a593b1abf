// A token answer of the backend's auth service: read or refused, never quoting the values it
// holds (the tokens). The error may name members of the answer, so the check looks for the
// answer's string values, not for the parser's words.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "sync/session.h"

namespace {

// The quoted texts of the input as written (escapes kept), split into those followed by ':'
// (member names) and the rest (values).
void quoted_texts(std::string_view text, std::set<std::string>& names,
                  std::set<std::string>& values) {
  std::size_t at = 0;
  while ((at = text.find('"', at)) != std::string_view::npos) {
    std::size_t end = at + 1;
    while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    if (end >= text.size()) return;
    std::string quoted(text.substr(at + 1, end - at - 1));
    std::size_t next = end + 1;
    while (next < text.size() &&
           (text[next] == ' ' || text[next] == '\t' || text[next] == '\n' || text[next] == '\r'))
      ++next;
    (next < text.size() && text[next] == ':' ? names : values).insert(std::move(quoted));
    at = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto t = tessoru::sync::parse_token_resp(text);
  if (t) return 0;
  std::set<std::string> names;
  std::set<std::string> values;
  quoted_texts(text, names, values);
  for (const auto& v : values) {
    // Short texts and texts that are also member names may occur in any message.
    if (v.size() < 8 || names.contains(v)) continue;
    bool inside_a_name = false;
    for (const auto& n : names) inside_a_name = inside_a_name || n.find(v) != std::string::npos;
    if (!inside_a_name && t.error().find(v) != std::string::npos) __builtin_trap();
  }
  return 0;
}
