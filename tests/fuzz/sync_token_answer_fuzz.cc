// A token answer of the backend's auth service: read or refused, never quoting the values it
// holds (the tokens). The error may name members of the answer, and a value may happen to hold the
// parser's own words ("at line 1 column"), so a value found in the error counts only when the same
// answer with that value's letters and digits shifted (its escapes and length kept, so the parse
// goes the same way) gives an error without it.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sync/session.h"

namespace {

struct Quoted {
  std::size_t at = 0;  // first byte inside the quotes
  std::string text;    // as written (escapes kept)
};

// The quoted texts of the input, split into those followed by ':' (member names) and the rest
// (values).
void quoted_texts(std::string_view text, std::set<std::string>& names,
                  std::vector<Quoted>& values) {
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
    if (next < text.size() && text[next] == ':')
      names.insert(std::move(quoted));
    else
      values.push_back({at + 1, std::move(quoted)});
    at = end + 1;
  }
}

std::string error_of(std::string_view text) {
  auto t = tessoru::sync::parse_token_resp(text);
  return t ? std::string() : t.error();
}

// `quoted` with each ASCII letter and digit moved one place on (z to a, 9 to 0); escapes stay
// whole, so the text parses as before but reads differently.
std::string shifted(std::string_view quoted) {
  std::string out(quoted);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\\') {
      const bool unicode = i + 1 < out.size() && out[i + 1] == 'u';
      i += unicode ? 5 : 1;
      continue;
    }
    char& c = out[i];
    if (c >= 'a' && c <= 'z')
      c = c == 'z' ? 'a' : static_cast<char>(c + 1);
    else if (c >= 'A' && c <= 'Z')
      c = c == 'Z' ? 'A' : static_cast<char>(c + 1);
    else if (c >= '0' && c <= '9')
      c = c == '9' ? '0' : static_cast<char>(c + 1);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto t = tessoru::sync::parse_token_resp(text);
  if (t) return 0;
  std::set<std::string> names;
  std::vector<Quoted> values;
  quoted_texts(text, names, values);
  for (const auto& v : values) {
    // Short texts and texts that are also member names may occur in any message.
    if (v.text.size() < 8 || names.contains(v.text)) continue;
    bool inside_a_name = false;
    for (const auto& n : names)
      inside_a_name = inside_a_name || n.find(v.text) != std::string::npos;
    if (inside_a_name || t.error().find(v.text) == std::string::npos) continue;
    std::string other(text);
    other.replace(v.at, v.text.size(), shifted(v.text));
    if (error_of(other).find(v.text) == std::string::npos) __builtin_trap();
  }
  return 0;
}
