#include "reading/xml_scan.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/unicode.h"

namespace tessoru::doc {
namespace {

namespace u = tessoru_base::unicode;

// The length of the longest prefix of `text` that is well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return i;
    }
    if (n - i < len) return i;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return i;
    i += len;
  }
  return n;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A character a tag name cannot start with.
bool starts_name(char c) {
  return !(is_space(c) || c == '/' || c == '>' || c == '<' || c == '=' || c == '"' || c == '\'' ||
           c == '&' || (c >= '0' && c <= '9') || c == '-' || c == '.');
}

// Resolves the entity at the start of `text` (just after its "&"); the characters it took, or 0
// when it cannot be resolved.
std::size_t resolve_entity(std::string_view text, std::string& out) {
  const auto semi = text.substr(0, 16).find(';');
  if (semi == std::string_view::npos || semi == 0) return 0;
  const std::string_view name = text.substr(0, semi);
  if (name[0] == '#') {
    std::uint32_t cp = 0;
    const bool hex = name.size() > 1 && name[1] == 'x';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    for (char c : digits) {
      std::uint32_t d;
      if (c >= '0' && c <= '9') {
        d = static_cast<std::uint32_t>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        d = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (hex && c >= 'A' && c <= 'F') {
        d = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return 0;
      }
      cp = cp * (hex ? 16 : 10) + d;
      if (cp > 0x10FFFF) return 0;
    }
    // Only the characters XML allows.
    const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                         (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
    if (!allowed) return 0;
    u::append_utf8(out, static_cast<char32_t>(cp));
    return semi + 1;
  }
  static constexpr std::pair<std::string_view, char> kPredefined[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [known, c] : kPredefined) {
    if (name == known) {
      out += c;
      return semi + 1;
    }
  }
  return 0;
}

// Text with its entities resolved and its line ends made line feeds, into `out`; false when an
// entity could not be resolved (what was resolvable is still in `out`).
bool decode_text(std::string_view raw, std::string& out) {
  bool whole = true;
  std::size_t at = 0;
  while (at < raw.size()) {
    const std::size_t stop = raw.find_first_of("&\r", at);
    if (stop == std::string_view::npos) {
      out.append(raw.substr(at));
      break;
    }
    out.append(raw.substr(at, stop - at));
    if (raw[stop] == '\r') {
      out += '\n';
      at = stop + 1;
      if (at < raw.size() && raw[at] == '\n') ++at;
      continue;
    }
    const std::size_t took = resolve_entity(raw.substr(stop + 1), out);
    if (took == 0) {
      whole = false;
      at = stop + 1;
    } else {
      at = stop + 1 + took;
    }
  }
  return whole;
}

// Whether a text run holds an entity or a carriage return. Two scans for one byte each: a search
// for any of a set of bytes goes one byte at a time.
bool needs_decoding(std::string_view raw) {
  return raw.find('&') != std::string_view::npos || raw.find('\r') != std::string_view::npos;
}

class Scanner {
 public:
  Scanner(std::string_view xml, XmlEvents& events, std::size_t max_depth)
      : xml_(xml), events_(events), max_depth_(max_depth) {}

  bool run() {
    while (at_ < xml_.size()) {
      const std::size_t lt = xml_.find('<', at_);
      if (lt == std::string_view::npos) {
        add_text(xml_.substr(at_));
        at_ = xml_.size();
        break;
      }
      if (lt > at_) add_text(xml_.substr(at_, lt - at_));
      at_ = lt;
      const auto r = markup();
      if (r == Result::kError) return false;
    }
    flush();
    // A text with no element, or one that ends inside an element, is no whole document.
    return seen_element_ && open_.empty() && excess_ == 0;
  }

 private:
  enum class Result { kOk, kError };

  void add_text(std::string_view raw) {
    if (excess_ > 0) return;
    if (pending_.empty() && !copied_) {
      pending_ = raw;
      return;
    }
    if (!copied_) {
      run_.assign(pending_);
      copied_ = true;
    }
    run_.append(raw);
  }

  // Reports the text gathered since the last markup.
  void flush() {
    std::string_view raw = copied_ ? std::string_view(run_) : pending_;
    if (!raw.empty() || damaged_) {
      if (!damaged_ && !needs_decoding(raw)) {
        events_.text(raw, false);
      } else {
        decoded_.clear();
        const bool whole = decode_text(raw, decoded_);
        events_.text(decoded_, damaged_ || !whole);
      }
    }
    pending_ = {};
    run_.clear();
    copied_ = false;
    damaged_ = false;
  }

  // Skips to just past `close`; false when the text ends first.
  bool skip_past(std::string_view close) {
    const std::size_t end = xml_.find(close, at_);
    if (end == std::string_view::npos) return false;
    at_ = end + close.size();
    return true;
  }

  Result markup() {
    const std::string_view rest = xml_.substr(at_);
    if (rest.starts_with("<!--")) {
      flush();
      at_ += 4;
      return skip_past("-->") ? Result::kOk : Result::kError;
    }
    if (rest.starts_with("<![CDATA[")) {
      flush();
      at_ += 9;
      return skip_past("]]>") ? Result::kOk : Result::kError;
    }
    if (rest.starts_with("<?")) {
      flush();
      at_ += 2;
      return skip_past("?>") ? Result::kOk : Result::kError;
    }
    if (rest.starts_with("<!")) {
      flush();
      return declaration() ? Result::kOk : Result::kError;
    }
    if (rest.starts_with("</")) return end_tag();
    if (rest.size() < 2 || !starts_name(rest[1])) {
      // A "<" that starts no markup: malformed text, kept out like an unresolved entity.
      if (excess_ == 0) {
        add_text(rest.substr(0, 1));
        damaged_ = true;
      }
      ++at_;
      return Result::kOk;
    }
    return start_tag();
  }

  // "<!DOCTYPE …>" and other declarations, an internal subset in brackets included.
  bool declaration() {
    std::size_t i = at_ + 2;
    int brackets = 0;
    while (i < xml_.size()) {
      const char c = xml_[i];
      if (c == '"' || c == '\'') {
        const std::size_t close = xml_.find(c, i + 1);
        if (close == std::string_view::npos) return false;
        i = close + 1;
        continue;
      }
      if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        if (brackets > 0) --brackets;
      } else if (c == '>' && brackets == 0) {
        at_ = i + 1;
        return true;
      }
      ++i;
    }
    return false;
  }

  Result start_tag() {
    std::size_t i = at_ + 1;
    const std::size_t name_from = i;
    while (i < xml_.size() && !is_space(xml_[i]) && xml_[i] != '/' && xml_[i] != '>') ++i;
    const std::string_view name = xml_.substr(name_from, i - name_from);
    const std::size_t attrs_from = i;
    // The tag ends at the first ">" outside a quoted value.
    while (i < xml_.size() && xml_[i] != '>') {
      const char c = xml_[i];
      if (c == '"' || c == '\'') {
        const std::size_t close = xml_.find(c, i + 1);
        if (close == std::string_view::npos) return Result::kError;
        i = close + 1;
        continue;
      }
      ++i;
    }
    if (i >= xml_.size()) return Result::kError;
    const bool empty = xml_[i - 1] == '/' && i - 1 >= attrs_from;
    std::string_view attributes = xml_.substr(attrs_from, i - attrs_from - (empty ? 1 : 0));
    at_ = i + 1;
    flush();
    if (excess_ > 0 || open_.size() >= max_depth_) {
      seen_element_ = true;
      if (!empty) ++excess_;
      return Result::kOk;
    }
    seen_element_ = true;
    const std::string_view local = local_name(name);
    events_.start(local, attributes, empty);
    if (empty) {
      events_.end(local, true);
    } else {
      open_.push_back(name);
    }
    return Result::kOk;
  }

  Result end_tag() {
    std::size_t i = at_ + 2;
    const std::size_t name_from = i;
    while (i < xml_.size() && !is_space(xml_[i]) && xml_[i] != '>') ++i;
    const std::string_view name = xml_.substr(name_from, i - name_from);
    while (i < xml_.size() && is_space(xml_[i])) ++i;
    if (i >= xml_.size() || xml_[i] != '>') return Result::kError;
    at_ = i + 1;
    flush();
    if (excess_ > 0) {
      --excess_;
      return Result::kOk;
    }
    if (open_.empty() || open_.back() != name) return Result::kError;
    open_.pop_back();
    events_.end(local_name(name), false);
    return Result::kOk;
  }

  std::string_view xml_;
  XmlEvents& events_;
  std::size_t max_depth_;
  std::size_t at_ = 0;
  std::vector<std::string_view> open_;  // the open elements' names, at most max_depth_
  std::size_t excess_ = 0;              // open elements past the depth limit
  std::string_view pending_;            // the run while it is one piece of the text
  std::string run_;                     // the run once it is several pieces
  bool copied_ = false;
  bool damaged_ = false;
  bool seen_element_ = false;
  std::string decoded_;
};

}  // namespace

std::string_view local_name(std::string_view name) {
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::optional<std::string> attribute_value(std::string_view attributes, std::string_view name) {
  std::size_t i = 0;
  const std::size_t n = attributes.size();
  while (i < n) {
    while (i < n && (is_space(attributes[i]) || attributes[i] == '/')) ++i;
    const std::size_t from = i;
    while (i < n && !is_space(attributes[i]) && attributes[i] != '=') ++i;
    const std::string_view key = attributes.substr(from, i - from);
    while (i < n && is_space(attributes[i])) ++i;
    if (i >= n || attributes[i] != '=') {
      if (i == from) ++i;
      continue;
    }
    ++i;
    while (i < n && is_space(attributes[i])) ++i;
    if (i >= n || (attributes[i] != '"' && attributes[i] != '\'')) continue;
    const char quote = attributes[i];
    const std::size_t close = attributes.find(quote, i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view raw = attributes.substr(i + 1, close - i - 1);
    i = close + 1;
    if (local_name(key) != name) continue;
    std::string value;
    if (!decode_text(raw, value)) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

bool scan_xml(std::string_view xml, XmlEvents& events, std::size_t max_depth) {
  const std::size_t valid = valid_utf8_prefix(xml);
  Scanner scanner(xml.substr(0, valid), events, max_depth);
  return scanner.run() && valid == xml.size();
}

}  // namespace tessoru::doc
