#include "core/vocab_exchange.h"

#include <algorithm>
#include <array>

#include "base/unicode.h"

namespace tessoru_core::portable {
namespace {

using tessoru_base::unicode::trim;

constexpr std::string_view kGlossJoin = " \xC2\xB7 ";  // " · "

// First fields that mark the first line as a header (ASCII letters compared in lower case).
constexpr std::array<std::string_view, 7> kHeaderWords = {
    "word", "term", "lemma", "front", "単語", "表記", "単 語",
};

bool is_header_word(std::string_view field) {
  std::string lower(trim(field));
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (auto word : kHeaderWords) {
    if (lower == word) return true;
  }
  return false;
}

std::string_view strip_trailing_cr(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Finds where a quoted section left open at a line end would close: the first lone double quote
// (an odd run of quotes) from a line start on. Lines are visited in order, so one answer serves
// every later line start up to it, which keeps the reading linear.
class CloseFinder {
 public:
  explicit CloseFinder(std::string_view text) : text_(text) {}

  // Whether the section open at the line end before `from` closes the way the writer closes a
  // quoted field: a lone quote directly followed by the separator, a line end or the end of text.
  bool closes_as_written(std::size_t from, std::string_view sep) {
    const std::size_t q = lone_quote_from(from);
    if (q == std::string_view::npos) return false;
    const std::string_view after = text_.substr(q + 1);
    return after.empty() || after.front() == '\n' || after.front() == '\r' ||
           after.starts_with(sep);
  }

 private:
  std::size_t lone_quote_from(std::size_t from) {
    if (valid_ && from >= cached_from_ && (cached_ == std::string_view::npos || from <= cached_))
      return cached_;
    std::size_t i = from;
    std::size_t found = std::string_view::npos;
    while ((i = text_.find('"', i)) != std::string_view::npos) {
      std::size_t run = 0;
      while (i + run < text_.size() && text_[i + run] == '"') ++run;
      if (run % 2 == 1) {
        found = i + run - 1;
        break;
      }
      i += run;
    }
    valid_ = true;
    cached_from_ = from;
    cached_ = found;
    return found;
  }

  std::string_view text_;
  bool valid_ = false;
  std::size_t cached_from_ = 0;
  std::size_t cached_ = std::string_view::npos;
};

}  // namespace

std::string esc_field(std::string_view field, std::string_view sep) {
  const bool quote = (!sep.empty() && field.find(sep) != std::string_view::npos) ||
                     field.find('"') != std::string_view::npos ||
                     field.find('\n') != std::string_view::npos;
  if (!quote) return std::string(field);
  std::string out;
  out.reserve(field.size() + 2);
  out.push_back('"');
  for (char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string to_delimited(const std::vector<PortableVocab>& items, std::string_view sep) {
  std::string out;
  out.reserve(24 + items.size() * 32);
  out.append("lemma").append(sep).append("reading").append(sep).append("gloss").push_back('\n');
  for (const auto& item : items) {
    out.append(esc_field(item.lemma, sep)).append(sep);
    out.append(esc_field(item.reading, sep)).append(sep);
    out.append(esc_field(item.gloss, sep)).push_back('\n');
  }
  return out;
}

std::string to_txt(const std::vector<PortableVocab>& items) {
  std::string out;
  out.reserve(items.size() * 32);
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.push_back('\n');
    first = false;
    out.append(esc_field(item.lemma, "\t")).push_back('\t');
    out.append(esc_field(item.reading, "\t")).push_back('\t');
    out.append(esc_field(item.gloss, "\t"));
  }
  return out;
}

std::vector<PortableVocab> parse_delimited(std::string_view text, std::string_view sep) {
  std::vector<PortableVocab> out;
  if (sep.empty()) return out;
  // At most one item a line: one allocation for the whole list.
  out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  CloseFinder closer(text);
  bool header_checked = false;
  std::vector<std::string> fields;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = strip_trailing_cr(text.substr(pos, end - pos));
    const std::string_view content = trim(line);
    if (content.empty() || content.front() == '#') {
      pos = end + 1;
      continue;
    }

    fields.assign(1, std::string());
    bool in_quotes = false;
    for (;;) {
      std::size_t i = 0;
      while (i < line.size()) {
        const char c = line[i];
        std::string& field = fields.back();
        if (in_quotes) {
          if (c != '"') {
            field.push_back(c);
            ++i;
          } else if (i + 1 < line.size() && line[i + 1] == '"') {
            field.push_back('"');
            i += 2;
          } else {
            in_quotes = false;
            ++i;
          }
        } else if (c == '"' && field.empty()) {
          in_quotes = true;
          ++i;
        } else if (line.substr(i).starts_with(sep)) {
          fields.emplace_back();
          i += sep.size();
        } else {
          field.push_back(c);
          ++i;
        }
      }
      // A quoted field holding a line feed goes on to the next line when it closes there as the
      // writer closes it; otherwise the line end closes it.
      if (!in_quotes || end >= text.size() || !closer.closes_as_written(end + 1, sep)) break;
      const std::size_t raw_end = end;
      fields.back().append(text.substr(pos + line.size(), raw_end - pos - line.size()));
      fields.back().push_back('\n');
      pos = raw_end + 1;
      end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      line = strip_trailing_cr(text.substr(pos, end - pos));
    }
    pos = end + 1;

    if (!header_checked) {
      header_checked = true;
      if (is_header_word(fields.front())) continue;
    }
    const std::string_view lemma = trim(fields.front());
    if (lemma.empty()) continue;
    PortableVocab item;
    item.lemma.assign(lemma);
    if (fields.size() == 2) {
      item.gloss.assign(trim(fields[1]));
    } else if (fields.size() >= 3) {
      item.reading.assign(trim(fields[1]));
      for (std::size_t f = 2; f < fields.size(); ++f) {
        if (f > 2) item.gloss.append(kGlossJoin);
        item.gloss.append(trim(fields[f]));
      }
    }
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace tessoru_core::portable
