#include "lang-ja/features.h"

namespace tessoru_lang_ja {
namespace {

// The end of a feature line: a NUL byte (MeCab's strings) or a given end pointer.
struct NulEnd {
  bool at(const char* p) const { return *p == '\0'; }
};
struct PtrEnd {
  const char* end;
  bool at(const char* p) const { return p == end; }
};

// Moves past one field starting at p (quoted or not); answers the position of its comma or the end.
template <class End>
const char* skip_field(const char* p, End end) {
  if (!end.at(p) && *p == '"') {
    ++p;
    while (!end.at(p)) {
      if (*p == '"') {
        if (end.at(p + 1) || p[1] != '"') {
          ++p;
          break;
        }
        ++p;  // a doubled quote
      }
      ++p;
    }
  }
  while (!end.at(p) && *p != ',') ++p;
  return p;
}

// The text of a quoted field without its quotes, "" read as one quote (written to `buffer` only
// when the field holds one).
std::string_view unquote(std::string_view field, std::string& buffer) {
  std::string_view inner = field.substr(1);
  std::size_t close = inner.size();
  bool doubled = false;
  for (std::size_t k = 0; k < inner.size(); ++k) {
    if (inner[k] != '"') continue;
    if (k + 1 < inner.size() && inner[k + 1] == '"') {
      doubled = true;
      ++k;
      continue;
    }
    close = k;
    break;
  }
  inner = inner.substr(0, close);
  if (!doubled) return inner;
  buffer.clear();
  for (std::size_t k = 0; k < inner.size(); ++k) {
    buffer.push_back(inner[k]);
    if (inner[k] == '"') ++k;
  }
  return buffer;
}

template <class End>
std::size_t count_fields(const char* p, End end) {
  std::size_t n = 1;
  while (true) {
    p = skip_field(p, end);
    if (end.at(p)) return n;
    ++n;
    ++p;
  }
}

}  // namespace

void Features::parse(const char* csv) {
  parse_with(csv ? csv : "", NulEnd{});
}

void Features::parse(std::string_view csv) {
  parse_with(csv.data(), PtrEnd{csv.data() + csv.size()});
}

template <class End>
void Features::parse_with(const char* p, End end) {
  kept_ = 0;
  rest_ = nullptr;
  if constexpr (std::is_same_v<End, PtrEnd>)
    rest_end_ = end.end;
  else
    rest_end_ = nullptr;
  if (end.at(p)) return;
  while (true) {
    const char* field_end = skip_field(p, end);
    std::string_view field(p, static_cast<std::size_t>(field_end - p));
    if (!field.empty() && field.front() == '"') field = unquote(field, unescaped_[kept_]);
    fields_[kept_++] = field.empty() ? std::string_view("*") : field;
    if (end.at(field_end)) return;
    if (kept_ == kKept) {
      rest_ = field_end + 1;
      return;
    }
    p = field_end + 1;
  }
}

std::size_t Features::size() const {
  if (!rest_) return kept_;
  return kept_ +
         (rest_end_ ? count_fields(rest_, PtrEnd{rest_end_}) : count_fields(rest_, NulEnd{}));
}

}  // namespace tessoru_lang_ja
