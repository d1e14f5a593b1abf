#pragma once
// A document as the reader shows it: its kept paragraphs joined by blank lines, the sentences of
// that text, and how dense the Japanese particles are. Every kind of document ends here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "reading/jobs.h"

namespace tessoru::doc {

// One sentence of a document; `para` counts kept paragraphs from 0 and `char_start` is in
// Unicode scalar values of `Doc::text`.
struct DocSentence {
  std::string text;
  std::uint64_t para = 0;
  std::uint64_t char_start = 0;
  void write_json(tessoru_base::json::Writer& w) const;
};

struct Doc {
  std::string text;
  std::vector<DocSentence> sentences;
  std::uint64_t paragraphs = 0;
  std::string kind;  // "txt", "docx", "epub" or "pdf"
  float particle_density = 0.0f;
  void write_json(tessoru_base::json::Writer& w) const;
};

// A document's kept paragraphs joined, before its sentences are cut.
struct DocText {
  std::string text;
  std::uint64_t paragraphs = 0;
  std::string kind;
};

// Keeps the paragraphs that are not blank (untrimmed) and joins them with "\n\n".
DocText join(const std::vector<std::string>& paragraphs, std::string_view kind);

// `join` of `txt_paragraphs` (text), without a list of the paragraphs on the way.
DocText join_plain(std::string_view text, std::string_view kind);

// The document of a joined text: its sentences and particle density.
Doc finish(DocText text);

// The JSON text of `finish` (text) as the ordered writer writes the record, built straight from
// the text and its sentence spans into one buffer reserved up front: a book's sentences are never
// held as strings of their own.
std::string finish_json(const DocText& text);

// `finish_json` (text), the same bytes, with a long well-formed text cut after its line breaks
// into pieces whose passes, sentences and records are jobs of `jobs`, each written into its own
// part of the one answer buffer.
std::string finish_json(const DocText& text, const Jobs& jobs);

// `finish` (`join` (paragraphs, kind)): the record of the paragraphs, sentences split. Never fails.
Doc assemble(const std::vector<std::string>& paragraphs, std::string_view kind);

// Plain text cut at every "\n\n", each piece trimmed, empty pieces dropped. The caller has already
// turned "\r\n" into "\n".
std::vector<std::string> txt_paragraphs(std::string_view text);

// 100 × particle characters (で と に の は も を が) / characters, both in scalar values.
float particle_density(std::string_view text);

}  // namespace tessoru::doc
