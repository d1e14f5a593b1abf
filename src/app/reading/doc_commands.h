#pragma once
// The document commands of the Material screen: open a text, Markdown, DOCX or EPUB file for the
// reader, hand a PDF's bytes to the page and take its page texts back, and remember the open
// document so that a sentence saved from it knows its file.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "app/router/invoke.h"
#include "app/state/open_doc.h"
#include "reading/doc.h"

namespace tessoru {

struct AppState;

// The largest PDF handed to the page (128 MiB).
inline constexpr std::uint64_t kMaxPdfBytes = 134217728;

// The path and the name shown for it: the file name without its extension, or "文档" when there
// is none or it is not valid Unicode.
OpenDoc open_doc_for(const std::string& path);

// Opens the document (its joined text, not yet split); on success it becomes the open document
// (unless that slot is broken).
std::expected<doc::DocText, std::string> open_document(AppState& state, const std::string& path,
                                                       const doc::Jobs& jobs = {});
// Makes the path the open document.
void remember_document(AppState& state, const std::string& path);
// The whole file, at most kMaxPdfBytes.
std::expected<std::string, std::string> pdf_bytes(const std::string& path);

namespace doc_commands {
Outcome doc_open(Invocation& inv);
Outcome doc_bytes(Invocation& inv);
Outcome doc_remember(Invocation& inv);
Outcome doc_split(Invocation& inv);
}  // namespace doc_commands

}  // namespace tessoru
