#include "reading/doc.h"

#include <charconv>

#include "base/json_string.h"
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

namespace sentence = tessoru_core::sentence;

// From this size on a text's sentences are counted before they are made: a document of a million
// short lines would otherwise hold them up to three times over while their list grows.
constexpr std::size_t kCountFirstBytes = 16 * 1024 * 1024;

std::size_t digits(std::uint64_t v) {
  std::size_t n = 1;
  for (; v >= 10; v /= 10) ++n;
  return n;
}

void append_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Whether the three bytes at `s` are one of the three-byte marks that can end or cut a sentence:
// 。・ ！？．＊ ※ ■□ ◆◇○●.
bool is_mark3(const unsigned char* s) {
  switch (s[0]) {
    case 0xE3:
      return (s[1] == 0x80 && s[2] == 0x82) || (s[1] == 0x83 && s[2] == 0xBB);
    case 0xEF:
      return s[1] == 0xBC && (s[2] == 0x81 || s[2] == 0x9F || s[2] == 0x8E || s[2] == 0x8A);
    case 0xE2:
      return (s[1] == 0x80 && s[2] == 0xBB) || (s[1] == 0x96 && (s[2] == 0xA0 || s[2] == 0xA1)) ||
             (s[1] == 0x97 && (s[2] == 0x86 || s[2] == 0x87 || s[2] == 0x8B || s[2] == 0x8F));
    default:
      return false;
  }
}

// An upper bound of the size of `finish_json` (text), from one pass over its bytes: each sentence
// but the last ends at a line feed, an end mark or full stop, or a bullet, and each of those has a
// byte form of its own; an escape lengthens a string by at most five bytes, and the replacement of
// an invalid sequence by at most two a byte.
std::size_t json_bound(const DocText& d, bool valid_utf8) {
  const auto* s = reinterpret_cast<const unsigned char*>(d.text.data());
  const std::size_t n = d.text.size();
  std::size_t escaped = 0;
  std::size_t cuts = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = s[i];
    if (c < 0x20 || c == '"' || c == '\\') ++escaped;
    if (c == '\n' || c == '!' || c == '?' || c == '.' || c == '*') ++cuts;
    if (c >= 0xE2 && i + 2 < n && is_mark3(s + i)) ++cuts;
  }
  const std::size_t text = n + 5 * escaped + (valid_utf8 ? 0 : 2 * n) + 2;
  const std::size_t per_sentence = 40 + digits(d.paragraphs) + digits(n);
  return 2 * text + (cuts + 1) * per_sentence + d.kind.size() * 6 + 128;
}

}  // namespace

Doc finish(DocText text) {
  Doc doc;
  doc.text = std::move(text.text);
  doc.paragraphs = text.paragraphs;
  doc.kind = std::move(text.kind);
  const std::string_view all = doc.text;
  if (all.size() >= kCountFirstBytes) doc.sentences.reserve(sentence::span_count(all));
  const bool valid = u::is_valid_utf8(all);
  sentence::split_spans(all, [&](const sentence::Span& s) {
    doc.sentences.push_back(DocSentence{sentence::span_text(all, s, valid), s.para, s.char_start});
  });
  doc.particle_density = particle_density(all);
  return doc;
}

std::string finish_json(const DocText& d) {
  namespace json = tessoru_base::json;
  const std::string_view text = d.text;
  const bool valid = u::is_valid_utf8(text);
  std::string out;
  out.reserve(json_bound(d, valid));
  out += R"({"text":)";
  json::append_string(out, text);
  out += R"(,"sentences":[)";
  bool first = true;
  sentence::split_spans(text, [&](const sentence::Span& s) {
    out += first ? R"({"text":)" : R"(,{"text":)";
    first = false;
    if (valid) {
      json::append_string(out, text.substr(s.begin, s.end - s.begin));
    } else {
      json::append_string(out, sentence::span_text(text, s, false));
    }
    out += R"(,"para":)";
    append_u64(out, s.para);
    out += R"(,"char_start":)";
    append_u64(out, s.char_start);
    out += '}';
  });
  out += R"(],"paragraphs":)";
  append_u64(out, d.paragraphs);
  out += R"(,"kind":)";
  json::append_string(out, d.kind);
  json::Writer density;
  density.f32(particle_density(text));
  out += R"(,"particle_density":)";
  out += density.str();
  out += '}';
  return out;
}

DocText join(const std::vector<std::string>& paragraphs, std::string_view kind) {
  DocText doc;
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
  return doc;
}

DocText join_plain(std::string_view text, std::string_view kind) {
  DocText doc;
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
  return doc;
}

Doc assemble(const std::vector<std::string>& paragraphs, std::string_view kind) {
  return finish(join(paragraphs, kind));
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
