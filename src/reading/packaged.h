#pragma once
// The paragraphs of the packaged formats, DOCX and EPUB, from the file's bytes; or the learner's
// message saying why the file cannot be read.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "reading/jobs.h"
#include "reading/zip_archive.h"

namespace tessoru::doc {

using Paragraphs = std::expected<std::vector<std::string>, std::string>;

Paragraphs docx_paragraphs(std::string_view bytes);
// With `jobs` at once, the chapters are unpacked and parsed on several jobs; the same paragraphs or
// the same message.
Paragraphs epub_paragraphs(std::string_view bytes, const Jobs& jobs = {});

// `open_zip` with its error put as the learner sees it.
std::expected<ZipArchive, std::string> open_document_zip(std::string_view bytes);

}  // namespace tessoru::doc
