/*
 * Settles the question from the cheapest sign to the dearest: the presence of one entry, the
 * absence of another, then a scan in which `MethodCheck` notes what it meets. Doubt counts as
 * protected, so unreadable or malformed XML gives true.
 */
#include "reading/epub_protection.h"

#include <string_view>

#include "reading/xml_scan.h"

namespace tessoru::doc {
namespace {

constexpr std::string_view kFontObfuscation[] = {
    "http://www.idpf.org/2008/embedding",
    "http://ns.adobe.com/pdf/enc#RC",
};

bool is_font_obfuscation(std::string_view algorithm) {
  for (auto known : kFontObfuscation) {
    // Compared whole and by case; a URI that merely starts like a known one does not match.
    if (algorithm == known) return true;
  }
  return false;
}

// Finds any EncryptionMethod whose Algorithm is not font obfuscation.
class MethodCheck final : public XmlEvents {
 public:
  void start(std::string_view name, std::string_view attributes, bool) override {
    if (name != "EncryptionMethod") return;
    // A method without an Algorithm matches no known value and so counts as protection.
    if (!is_font_obfuscation(attribute_value(attributes, "Algorithm").value_or(""))) other_ = true;
  }
  void end(std::string_view, bool) override {}
  void text(std::string_view, bool) override {}

  bool other() const { return other_; }

 private:
  // Goes from false to true and never back, so one foreign method among many font entries is
  // enough.
  bool other_ = false;
};

}  // namespace

std::expected<bool, std::string> is_protected(ZipArchive& archive) {
  if (archive.has("META-INF/rights.xml")) return true;
  constexpr std::string_view kEncryption = "META-INF/encryption.xml";
  if (!archive.has(kEncryption)) return false;
  auto xml = read_entry(archive, kEncryption);
  if (!xml) {
    if (xml.error().kind == EntryError::Kind::kTooLarge) return std::unexpected(xml.error().text);
    return true;  // there but unreadable: nothing shows the book is open
  }
  MethodCheck check;
  if (!scan_xml(*xml, check)) return true;
  // A file that names no EncryptionMethod leaves this false.
  return check.other();
}

}  // namespace tessoru::doc
