#pragma once
// One pass of expat over a whole XML text, with the events a document reader needs: start tags
// (told apart from self-closing ones), end tags, text runs and the end of text runs.
//
// Every document is read as if it had an empty external DTD subset: no file or network is ever
// read for a DTD, and a named entity that nothing defines (`&nbsp;` in XHTML) is not an error but
// marks its text run as damaged. The five predefined entities and character references are
// resolved in the text.

#include <string>
#include <string_view>

namespace tessoru::doc {

class XmlEvents {
 public:
  virtual ~XmlEvents() = default;
  // `name` is the tag's local part (after its last ":"). `empty` is true for "<x/>".
  virtual void start(std::string_view name, const char** attributes, bool empty) = 0;
  virtual void end(std::string_view name, bool empty) = 0;
  // One whole text run between two pieces of markup (CDATA is not text here); `damaged` when it
  // held an entity that could not be resolved.
  virtual void text(std::string_view run, bool damaged) = 0;
};

// Scans `xml` (UTF-8) to its end or to the first reader error; false on an error.
bool scan_xml(std::string_view xml, XmlEvents& events);

// The local part of a tag or attribute name: the text after its last ":".
std::string_view local_name(std::string_view name);

}  // namespace tessoru::doc
