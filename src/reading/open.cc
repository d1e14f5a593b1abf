/*
 * Picks a reader by extension, loads the file under the size cap and joins its paragraphs into one
 * text, which `open` passes to `finish`. Plain text is joined straight from the decoded string,
 * while the packaged kinds go through a paragraph list. Each failure leaves as a message ready to
 * show.
 */
#include "reading/open.h"

#include <fmt/format.h>

#include <variant>

#include "base/named_file.h"
#include "base/unicode.h"
#include "media/decode_text.h"
#include "reading/packaged.h"
#include "reading/read_capped.h"

namespace tessoru::doc {
namespace {

// Bytes of multi-byte UTF-8 characters lie outside A to Z, so other letters stay whole.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string read_failure(const std::filesystem::path& path, const ReadError& error) {
  // Whole MiB, rounded down: 200,000,000 bytes shows as 190.
  if (const auto* large = std::get_if<TooLarge>(&error))
    return fmt::format("这个文件有 {} MB,太大了(上限 {} MB)", large->size / kMiB,
                       kMaxDocumentBytes / kMiB);
  return fmt::format("读不了这个文件:{}",
                     tessoru_base::named_file_error_text(path, std::get<std::error_code>(error)));
}

// Every "\r\n" made "\n", in place.
void drop_crlf(std::string& text) {
  std::size_t to = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // `to` never passes `i`, so no unread byte is overwritten. A lone "\r" stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    text[to++] = text[i];
  }
  text.resize(to);
}

// The text of a plain-text or Markdown file's bytes, line ends as the paragraph rules need them.
std::string plain_text(std::string_view bytes) {
  std::string text = tessoru::media::decode_text(bytes);
  // Paragraphs are cut at "\n\n", which "\r\n\r\n" does not contain.
  drop_crlf(text);
  return text;
}

}  // namespace

std::optional<std::string> kind_of(const std::filesystem::path& path) {
  const std::string ext = path.extension().native();
  // `notes` has no extension and `notes.` has only a dot; neither leaves a letter to compare.
  if (ext.size() < 2 || !tessoru_base::unicode::is_valid_utf8(ext)) return std::nullopt;
  const std::string lower = ascii_lower(ext.substr(1));
  // Markdown is read as plain text, so its marks stay in the text and its kind is "txt".
  if (lower == "txt" || lower == "md" || lower == "markdown") return "txt";
  if (lower == "docx" || lower == "epub") return lower;
  return std::nullopt;
}

std::vector<std::string> plain_text_paragraphs(std::string_view bytes) {
  return txt_paragraphs(plain_text(bytes));
}

std::expected<DocText, std::string> open_text(const std::filesystem::path& path, const Jobs& jobs) {
  const auto kind = kind_of(path);
  if (!kind)
    return std::unexpected(
        std::string("不认识这个格式(支持 .txt / .md / .docx / .epub;PDF 走另一条路)"));
  auto bytes = read_capped(path, kMaxDocumentBytes);
  if (!bytes) return std::unexpected(read_failure(path, bytes.error()));
  if (*kind == "txt") {
    // `text` owns its characters, so the file's bytes can be freed before the join builds another
    // copy.
    const std::string text = plain_text(*bytes);
    *bytes = std::string();
    return join_plain(text, *kind);
  }
  // These readers see the file through a view: `bytes` must stay until they return.
  auto paragraphs = *kind == "docx" ? docx_paragraphs(*bytes) : epub_paragraphs(*bytes, jobs);
  if (!paragraphs) return std::unexpected(std::move(paragraphs.error()));
  *bytes = std::string();
  return join(*paragraphs, *kind);
}

std::expected<Doc, std::string> open(const std::filesystem::path& path) {
  // Default `Jobs` has no `run`, so everything here happens on the calling thread.
  auto text = open_text(path);
  if (!text) return std::unexpected(std::move(text.error()));
  return finish(std::move(*text));
}

}  // namespace tessoru::doc
