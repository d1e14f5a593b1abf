#pragma once
// A document file opened for the reader: plain text and Markdown, DOCX and EPUB, chosen by the
// file's extension. PDFs are read by the page and come back through `assemble`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "reading/doc.h"

namespace tessoru::doc {

// A document file may hold at most this many bytes (128 MiB).
inline constexpr std::uint64_t kMaxDocumentBytes = 134217728;

// "txt", "docx" or "epub" by the extension (ASCII letters lower-cased); none when unknown.
std::optional<std::string> kind_of(const std::filesystem::path& path);

// The document's joined text, or the learner's message. The kind is decided before the file is
// touched. An EPUB's chapters are parsed on `jobs`.
std::expected<DocText, std::string> open_text(const std::filesystem::path& path,
                                              const Jobs& jobs = {});

// `finish` of `open_text`: the document, or the learner's message.
std::expected<Doc, std::string> open(const std::filesystem::path& path);

// The paragraphs of a plain-text or Markdown file's bytes.
std::vector<std::string> plain_text_paragraphs(std::string_view bytes);

}  // namespace tessoru::doc
