#pragma once
// One pass over a whole XML text with the events a document reader needs: start tags (told apart
// from self-closing ones), end tags, text runs and the end of text runs.
//
// The reader is our own and tolerant where books in the wild are sloppy: attributes are not
// checked (a repeated attribute is no error), and an entity that cannot be resolved (an XHTML
// `&nbsp;`, a bare `&`) is not an error but marks its text run as damaged. The five predefined
// entities and character references are resolved; no DTD, internal or external, is ever read.
// Elements nested deeper than a limit are not reported, nor is any text inside them; what follows
// them is. An end tag that does not close the open element, markup cut off by the end of the
// text, and a byte that is not UTF-8 end the scan; a text without any element, or one that ends
// inside an element, is read whole but counts as an error too.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessoru::doc {

// The nesting depth below which elements are reported.
inline constexpr std::size_t kMaxXmlDepth = 256;

class XmlEvents {
 public:
  virtual ~XmlEvents() = default;
  // `name` is the tag's local part (after its last ":"); `attributes` is the raw text of the tag
  // between its name and its end (see `attribute_value`). `empty` is true for "<x/>".
  virtual void start(std::string_view name, std::string_view attributes, bool empty) = 0;
  virtual void end(std::string_view name, bool empty) = 0;
  // One whole text run between two pieces of markup (CDATA is not text here), line ends as line
  // feeds; `damaged` when it held an entity that could not be resolved.
  virtual void text(std::string_view run, bool damaged) = 0;
};

// Scans `xml` (UTF-8) to its end or to the first reader error; false on an error.
bool scan_xml(std::string_view xml, XmlEvents& events, std::size_t max_depth = kMaxXmlDepth);

// The local part of a tag or attribute name: the text after its last ":".
std::string_view local_name(std::string_view name);

// The value of the first attribute whose local name is `name` in the raw attribute text of a
// start tag, its entities resolved; nothing when there is none (or its value is damaged).
std::optional<std::string> attribute_value(std::string_view attributes, std::string_view name);

}  // namespace tessoru::doc
