/*
 * Replaces look-alike characters through a table built on first use and only read afterwards.
 * `has_variant_ideographs` is a quick byte scan that may say yes to text `unify_ideographs` leaves
 * unchanged, but never no to valid UTF-8 it would change. `unify_ideographs` decodes only where a
 * lead byte could open one of the ranges and copies the rest.
 */
#include "reading/ideographs.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "base/unicode.h"

namespace tessoru::doc {
namespace {

namespace u = tessoru_base::unicode;

struct Range {
  char32_t first;
  char32_t last;
};

// Keep these ascending and apart: `index` stops at the first range that does not end before the
// character.
constexpr std::array<Range, 3> kRanges = {{
    {0x2E80, 0x2EF3},  // CJK radicals supplement
    {0x2F00, 0x2FD5},  // Kangxi radicals
    {0xF900, 0xFAD9},  // CJK compatibility ideographs
}};

bool in_ranges(char32_t c) {
  for (const auto& r : kRanges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

// The UTF-8 NFKC form of every character of the ranges, looked up once.
class Table {
 public:
  Table() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    for (const auto& r : kRanges) {
      for (char32_t c = r.first; c <= r.last; ++c) {
        std::string& to = forms_[index(c)];
        if (U_SUCCESS(status)) {
          UErrorCode one = U_ZERO_ERROR;
          const icu::UnicodeString form =
              nfkc->normalize(icu::UnicodeString(static_cast<UChar32>(c)), one);
          if (U_SUCCESS(one)) form.toUTF8String(to);
        }
        // When ICU is unavailable or fails, the character stands for itself, so a lookup never
        // makes text vanish.
        if (to.empty()) u::append_utf8(to, c);
      }
    }
  }

  const std::string& form(char32_t c) const { return forms_[index(c)]; }

 private:
  // Position in the ranges laid end to end: the first holds 116 characters, so U+2F00 is 116, and
  // U+F900 is 116 + 214 = 330. Call it only for characters `in_ranges` accepts; one in a gap would
  // wrap below its range's start.
  static std::size_t index(char32_t c) {
    std::size_t base = 0;
    for (const auto& r : kRanges) {
      if (c <= r.last) return base + (c - r.first);
      base += r.last - r.first + 1;
    }
    return 0;
  }

  // Has to follow `kRanges`: 116 + 214 + 474 = 804.
  static constexpr std::size_t kSize =
      (0x2EF3 - 0x2E80 + 1) + (0x2FD5 - 0x2F00 + 1) + (0xFAD9 - 0xF900 + 1);
  std::array<std::string, kSize> forms_;
};

const Table& table() {
  static const Table t;
  return t;
}

// The lead byte of the three-byte UTF-8 forms of the ranges: U+2xxx and U+Fxxx.
bool may_lead(unsigned char b) {
  return b == 0xE2 || b == 0xEF;
}

}  // namespace

bool has_variant_ideographs(std::string_view text) {
  // U+2E80–U+2FD5 are E2 BA 80 to E2 BF 95 in UTF-8, U+F900–U+FAD9 are EF A4 80 to EF AB 99.
  struct Lead {
    char byte;
    unsigned char low;
    unsigned char high;
  };
  // The second byte alone decides, so U+2FF0 (E2 BF B0) also answers yes although it lies outside
  // the ranges.
  constexpr Lead kLeads[] = {{'\xE2', 0xBA, 0xBF}, {'\xEF', 0xA4, 0xAB}};
  for (const auto& lead : kLeads) {
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (end - at >= 3) {
      // The last two bytes are left out of the search, so a hit has room for a three-byte
      // character and `at[1]` stays inside the text.
      at = static_cast<const char*>(
          std::memchr(at, lead.byte, static_cast<std::size_t>(end - at - 2)));
      if (at == nullptr) break;
      const auto next = static_cast<unsigned char>(at[1]);
      if (next >= lead.low && next <= lead.high) return true;
      ++at;
    }
  }
  return false;
}

std::string unify_ideographs(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && !may_lead(static_cast<unsigned char>(text[at]))) ++at;
  if (at == text.size()) return std::string(text);

  std::string out;
  out.reserve(text.size());
  out.append(text.substr(0, at));
  while (at < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[at]);
    if (!may_lead(b)) {
      out += text[at++];
      continue;
    }
    std::size_t next = at;
    const char32_t c = u::next_code_point(text, next);
    // E2 BC 80 is U+2F00 and becomes 一. Whatever else the decoder stepped over is copied byte for
    // byte.
    if (in_ranges(c) && next - at == 3) {
      out += table().form(c);
    } else {
      out.append(text.substr(at, next - at));
    }
    at = next;
  }
  return out;
}

}  // namespace tessoru::doc
