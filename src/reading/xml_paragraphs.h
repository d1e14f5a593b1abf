#pragma once
// The paragraphs of an XML document: the text inside each outermost paragraph tag, with break
// tags as line feeds. Tags are matched by their local name.

#include <string>
#include <string_view>
#include <vector>

namespace tessoru::doc {

// Only the first of `text_tags` is used (none: all text inside a paragraph counts); at most three
// `break_tags` are used, and only in their self-closing form. A paragraph nested in another adds
// its text to the outer one. A reader error ends the scan with the paragraphs completed before it.
std::vector<std::string> xml_paragraphs(std::string_view xml, std::string_view paragraph_tag,
                                        const std::vector<std::string_view>& text_tags,
                                        const std::vector<std::string_view>& break_tags);

// The paragraphs and headings of an XHTML document, in document order, appended to `out`: the
// text of each outermost "p", "h1" or "h2" (one nested in another adds its text to the outer
// one), a self-closing "br" inside a "p" as a line feed, and the text of ruby annotations ("rt",
// "rp") left out. A reader error ends the scan with the paragraphs completed before it.
void xhtml_paragraphs(std::string_view xhtml, std::vector<std::string>& out);

}  // namespace tessoru::doc
