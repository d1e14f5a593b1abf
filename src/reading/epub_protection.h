#pragma once
// Whether an EPUB is protected by a rights scheme the reader cannot and will not open.
//
// A book with META-INF/rights.xml is protected. A book with META-INF/encryption.xml is protected
// unless that file reads as XML and every EncryptionMethod in it is font obfuscation (IDPF or
// Adobe), which only scrambles embedded fonts and leaves the text readable.

#include <expected>
#include <string>

#include "reading/zip_archive.h"

namespace tessoru::doc {

// True when protected; an entry too large to unpack is the error.
std::expected<bool, std::string> is_protected(ZipArchive& archive);

}  // namespace tessoru::doc
