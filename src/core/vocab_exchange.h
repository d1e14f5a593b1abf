#pragma once
// The delimited (CSV, TSV) and plain-text word lists: one portable record per word, the writers
// and the delimited reader. Nothing here fails: unreadable input yields fewer records or none.

#include <string>
#include <string_view>
#include <vector>

namespace tessoru_core::portable {

// One word of a delimited or plain-text list.
struct PortableVocab {
  std::string lemma;
  std::string reading;
  std::string gloss;

  friend bool operator==(const PortableVocab&, const PortableVocab&) = default;
};

// One field, quoted (inner double quotes doubled) when it holds the separator, a double quote or a
// line feed; otherwise as it is. `sep` is one character in UTF-8.
std::string esc_field(std::string_view field, std::string_view sep);

// The header line "lemma<sep>reading<sep>gloss", then one line per word; every line ends with a
// line feed.
std::string to_delimited(const std::vector<PortableVocab>& items, std::string_view sep);

// One tab-separated line per word, joined with line feeds: no header, no final line feed.
std::string to_txt(const std::vector<PortableVocab>& items);

// Reads a delimited list in line order. Blank lines, lines starting with "#" and a header on the
// first remaining line are skipped; columns are taken by position (lemma, reading, then every
// further column joined into the gloss). A quoted field that holds a line feed, as `esc_field`
// writes it, reads back as one field.
std::vector<PortableVocab> parse_delimited(std::string_view text, std::string_view sep);

}  // namespace tessoru_core::portable
