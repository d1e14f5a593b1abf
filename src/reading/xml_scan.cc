#include "reading/xml_scan.h"

#include <expat.h>

#include <limits>
#include <memory>

namespace tessoru::doc {
namespace {

struct ParserFree {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserFree>;

class Scan {
 public:
  Scan(XML_Parser parser, std::string_view xml, XmlEvents& events)
      : parser_(parser), xml_(xml), events_(events) {}

  static void on_start(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<Scan*>(self)->start(name, attributes);
  }
  static void on_end(void* self, const XML_Char* name) { static_cast<Scan*>(self)->end(name); }
  static void on_text(void* self, const XML_Char* s, int len) {
    auto* scan = static_cast<Scan*>(self);
    if (!scan->in_cdata_) scan->run_.append(s, static_cast<std::size_t>(len));
  }
  static void on_skipped(void* self, const XML_Char*, int) {
    static_cast<Scan*>(self)->damaged_ = true;
  }
  static void on_markup(void* self, const XML_Char*) { static_cast<Scan*>(self)->flush(); }
  static void on_pi(void* self, const XML_Char*, const XML_Char*) {
    static_cast<Scan*>(self)->flush();
  }
  static void on_cdata_start(void* self) {
    auto* scan = static_cast<Scan*>(self);
    scan->flush();
    scan->in_cdata_ = true;
  }
  static void on_cdata_end(void* self) { static_cast<Scan*>(self)->in_cdata_ = false; }

  // The DTD subset, declared or not, is read as empty text: nothing outside the document is read.
  static int on_external(XML_Parser parser, const XML_Char* context, const XML_Char*,
                         const XML_Char*, const XML_Char*) {
    Parser sub(XML_ExternalEntityParserCreate(parser, context, nullptr));
    if (!sub) return XML_STATUS_ERROR;
    return XML_Parse(sub.get(), "", 0, XML_TRUE) == XML_STATUS_OK ? XML_STATUS_OK
                                                                  : XML_STATUS_ERROR;
  }

  void flush() {
    if (!run_.empty() || damaged_) events_.text(run_, damaged_);
    run_.clear();
    damaged_ = false;
  }

 private:
  void start(const char* name, const char** attributes) {
    flush();
    open_empty_ = self_closing();
    events_.start(local_name(name), attributes, open_empty_);
  }
  void end(const char* name) {
    flush();
    // expat reports "<x/>" as a start directly followed by its end.
    const bool empty = open_empty_;
    open_empty_ = false;
    events_.end(local_name(name), empty);
  }

  // The start tag being reported ends in "/>".
  bool self_closing() const {
    const XML_Index at = XML_GetCurrentByteIndex(parser_);
    const int count = XML_GetCurrentByteCount(parser_);
    if (at < 0 || count < 2) return false;
    const auto last = static_cast<std::size_t>(at) + static_cast<std::size_t>(count);
    return last <= xml_.size() && xml_[last - 2] == '/' && xml_[last - 1] == '>';
  }

  XML_Parser parser_;
  std::string_view xml_;
  XmlEvents& events_;
  std::string run_;
  bool damaged_ = false;
  bool in_cdata_ = false;
  bool open_empty_ = false;  // the last start tag was self-closing and its end is due
};

}  // namespace

std::string_view local_name(std::string_view name) {
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool scan_xml(std::string_view xml, XmlEvents& events) {
  // The text is UTF-8 already, whatever its declaration says.
  Parser parser(XML_ParserCreate("UTF-8"));
  if (!parser) return false;
  XML_Parser p = parser.get();
  Scan scan(p, xml, events);
  XML_SetUserData(p, &scan);
  XML_SetElementHandler(p, &Scan::on_start, &Scan::on_end);
  XML_SetCharacterDataHandler(p, &Scan::on_text);
  XML_SetSkippedEntityHandler(p, &Scan::on_skipped);
  XML_SetCommentHandler(p, &Scan::on_markup);
  XML_SetProcessingInstructionHandler(p, &Scan::on_pi);
  XML_SetCdataSectionHandler(p, &Scan::on_cdata_start, &Scan::on_cdata_end);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_ALWAYS);
  XML_SetExternalEntityRefHandler(p, &Scan::on_external);
  XML_UseForeignDTD(p, XML_TRUE);

  // Whole text in slices expat's int length can carry.
  constexpr std::size_t kSlice = std::numeric_limits<int>::max() / 2;
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(kSlice, xml.size() - at);
    const bool last = at + n == xml.size();
    if (XML_Parse(p, xml.data() + at, static_cast<int>(n), last) != XML_STATUS_OK) return false;
    at += n;
  } while (at < xml.size());
  scan.flush();
  return true;
}

}  // namespace tessoru::doc
