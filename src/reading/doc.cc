#include "reading/doc.h"

#include "base/unicode.h"
#include "core/sentence_into.h"

namespace tessoru::doc {
namespace {

namespace u = tessoru_base::unicode;

bool is_particle(char32_t c) {
  switch (c) {
    case U'で':
    case U'と':
    case U'に':
    case U'の':
    case U'は':
    case U'も':
    case U'を':
    case U'が':
      return true;
    default:
      return false;
  }
}

}  // namespace

void DocSentence::write_json(tessoru_base::json::Writer& w) const {
  w.begin_object();
  w.field("text", text);
  w.field("para", para);
  w.field("char_start", char_start);
  w.end_object();
}

void Doc::write_json(tessoru_base::json::Writer& w) const {
  w.begin_object();
  w.field("text", text);
  w.field("sentences", sentences);
  w.field("paragraphs", paragraphs);
  w.field("kind", kind);
  w.field("particle_density", particle_density);
  w.end_object();
}

float particle_density(std::string_view text) {
  std::size_t chars = 0;
  std::size_t particles = 0;
  for (std::size_t at = 0; at < text.size();) {
    ++chars;
    if (is_particle(u::next_code_point(text, at))) ++particles;
  }
  if (chars == 0) return 0.0f;
  return static_cast<float>(100.0 * static_cast<double>(particles) / static_cast<double>(chars));
}

namespace {

// From this size on a text's sentences are counted before they are made: a document of a million
// short lines would otherwise hold them up to three times over while their list grows.
constexpr std::size_t kCountFirstBytes = 16 * 1024 * 1024;

// The sentences and density of a document whose text and paragraphs are set.
void finish(Doc& doc) {
  namespace sentence = tessoru_core::sentence;
  const std::string_view text = doc.text;
  if (text.size() >= kCountFirstBytes) doc.sentences.reserve(sentence::span_count(text));
  const bool valid = u::is_valid_utf8(text);
  sentence::split_spans(text, [&](const sentence::Span& s) {
    doc.sentences.push_back(DocSentence{sentence::span_text(text, s, valid), s.para, s.char_start});
  });
  doc.particle_density = particle_density(doc.text);
}

}  // namespace

Doc assemble(const std::vector<std::string>& paragraphs, std::string_view kind) {
  Doc doc;
  doc.kind = std::string(kind);
  std::size_t bytes = 0;
  for (const auto& p : paragraphs) bytes += p.size() + 2;
  doc.text.reserve(bytes);
  for (const auto& p : paragraphs) {
    if (u::trim(p).empty()) continue;
    if (doc.paragraphs > 0) doc.text += "\n\n";
    doc.text += p;
    ++doc.paragraphs;
  }
  finish(doc);
  return doc;
}

Doc assemble_plain(std::string_view text, std::string_view kind) {
  Doc doc;
  doc.kind = std::string(kind);
  doc.text.reserve(text.size());
  while (true) {
    const auto cut = text.find("\n\n");
    const auto piece = u::trim(text.substr(0, cut));
    if (!piece.empty()) {
      if (doc.paragraphs > 0) doc.text += "\n\n";
      doc.text += piece;
      ++doc.paragraphs;
    }
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 2);
  }
  finish(doc);
  return doc;
}

std::vector<std::string> txt_paragraphs(std::string_view text) {
  std::vector<std::string> out;
  while (true) {
    const auto cut = text.find("\n\n");
    const auto piece = u::trim(text.substr(0, cut));
    if (!piece.empty()) out.emplace_back(piece);
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 2);
  }
  return out;
}

}  // namespace tessoru::doc
