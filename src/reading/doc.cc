#include "reading/doc.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/json_string.h"
#include "base/unicode.h"
#include "core/sentence_into.h"
#include "reading/huge_pages.h"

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

// What follows the sentences in the record.
void append_tail(std::string& out, const DocText& d, float density) {
  namespace json = tessoru_base::json;
  out += R"(],"paragraphs":)";
  append_u64(out, d.paragraphs);
  out += R"(,"kind":)";
  json::append_string(out, d.kind);
  json::Writer number;
  number.f32(density);
  out += R"(,"particle_density":)";
  out += number.str();
  out += '}';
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
  advise_huge_pages(out.data(), out.capacity());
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
  append_tail(out, d, particle_density(text));
  return out;
}

namespace {

// One piece of a text cut for `finish_json` over jobs: bytes [begin, end), what its own passes
// found, and where its parts of the answer go.
struct Piece {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool valid = true;
  std::size_t escaped = 0;  // its bytes as a JSON string's content
  std::size_t chars = 0;
  std::size_t paras = 0;  // paragraph breaks the split counts in it
  std::size_t particles = 0;
  std::size_t cuts = 0;  // bytes that may end or cut a sentence
  std::size_t chars_before = 0;
  std::size_t paras_before = 0;
  std::size_t text_at = 0;       // where its escaped bytes go
  std::size_t sentences_at = 0;  // where its sentence records go, each led by a comma
  std::size_t sentences_room = 0;
  std::size_t sentences_written = 0;
};

// Where pieces start: each just past a run of line breaks (a sentence never crosses one, and the
// split starts afresh after it), near an even share of the text.
std::vector<std::size_t> piece_starts(std::string_view text, std::size_t parts) {
  const std::size_t n = text.size();
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 1; i < parts; ++i) {
    const std::size_t aim = std::max(n / parts * i, starts.back() + 1);
    const std::size_t nl = text.find('\n', aim);
    if (nl == std::string_view::npos) break;
    std::size_t next = nl;
    while (next < n && (text[next] == '\n' || text[next] == '\r')) ++next;
    if (next >= n) break;
    starts.push_back(next);
  }
  return starts;
}

// The length of the well-formed UTF-8 sequence at s[i] (2 to 4), or 0 when it is not one.
std::size_t sequence_length(const unsigned char* s, std::size_t i, std::size_t n) {
  const unsigned char c = s[i];
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0)
      lo = 0xA0;  // no overlong forms
    else if (c == 0xED)
      hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0)
      lo = 0x90;  // no overlong forms
    else if (c == 0xF4)
      hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (n - i < len || s[i + 1] < lo || s[i + 1] > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if ((s[i + k] & 0xC0) != 0x80) return 0;
  return len;
}

bool is_particle3(const unsigned char* s) {
  if (s[0] != 0xE3) return false;
  if (s[1] == 0x81)
    return s[2] == 0xA7 || s[2] == 0xA8 || s[2] == 0xAB || s[2] == 0xAE || s[2] == 0xAF ||
           s[2] == 0x8C;
  return s[1] == 0x82 && (s[2] == 0x82 || s[2] == 0x92);
}

// The passes over one piece's bytes that the layout of the answer needs, one character at a time;
// the piece is found not valid at its first ill-formed sequence.
void measure(std::string_view text, Piece& p) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + p.begin;
  const std::size_t n = p.end - p.begin;
  // Counted in locals: a store through the piece could alias the bytes read.
  std::size_t escaped = n;
  std::size_t chars = 0;
  std::size_t cuts = 0;
  std::size_t paras = 0;
  std::size_t particles = 0;
  std::size_t run_end = 0;  // just past the run of line breaks the split skips as one
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    ++chars;
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\') {
        const bool short_form =
            c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t';
        escaped += short_form ? 1 : 5;
      }
      if (c == '\n' || c == '!' || c == '?' || c == '.' || c == '*') ++cuts;
      if (c == '\n' && i >= run_end) {
        run_end = i;
        while (run_end < n && (s[run_end] == '\n' || s[run_end] == '\r')) ++run_end;
        if (run_end - i >= 2) ++paras;
      }
      ++i;
      continue;
    }
    const std::size_t len = sequence_length(s, i, n);
    if (len == 0) {
      p.valid = false;
      return;
    }
    if (len == 3 && (c == 0xE2 || c == 0xE3 || c == 0xEF)) {
      if (is_mark3(s + i)) ++cuts;
      if (is_particle3(s + i)) ++particles;
    }
    i += len;
  }
  p.escaped = escaped;
  p.chars = chars;
  p.cuts = cuts;
  p.paras = paras;
  p.particles = particles;
}

// Whether any of the eight bytes of `w` needs an escape: below 0x20, '"' or '\'.
bool any_to_escape(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  const auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  return (((w - kOnes * 0x20) & ~w & kHighs) | has_zero(w ^ (kOnes * '"')) |
          has_zero(w ^ (kOnes * '\\'))) != 0;
}

// Writes well-formed UTF-8 as a JSON string's content, escaped as the ordered writer escapes it.
char* put_escaped(char* out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t run = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Eight bytes at a time past the runs that need no escape.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      if (any_to_escape(w)) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = s[i];
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    std::memcpy(out, s + run, i - run);
    out += i - run;
    run = i + 1;
    *out++ = '\\';
    switch (c) {
      case '"':
        *out++ = '"';
        break;
      case '\\':
        *out++ = '\\';
        break;
      case '\b':
        *out++ = 'b';
        break;
      case '\f':
        *out++ = 'f';
        break;
      case '\n':
        *out++ = 'n';
        break;
      case '\r':
        *out++ = 'r';
        break;
      case '\t':
        *out++ = 't';
        break;
      default:
        *out++ = 'u';
        *out++ = '0';
        *out++ = '0';
        *out++ = kHex[c >> 4];
        *out++ = kHex[c & 0xF];
    }
  }
  std::memcpy(out, s + run, n - run);
  return out + (n - run);
}

char* put(char* out, std::string_view bytes) {
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

char* put_u64(char* out, std::uint64_t v) {
  return std::to_chars(out, out + 24, v).ptr;
}

// One piece's sentence records, each led by a comma, written from `out`; the end of what it wrote.
char* put_sentences(char* out, std::string_view text, const Piece& p) {
  const std::string_view bytes = text.substr(p.begin, p.end - p.begin);
  sentence::split_spans(bytes, [&](const sentence::Span& s) {
    out = put(out, R"(,{"text":")");
    out = put_escaped(out, bytes.substr(s.begin, s.end - s.begin));
    out = put(out, R"(","para":)");
    out = put_u64(out, p.paras_before + s.para);
    out = put(out, R"(,"char_start":)");
    out = put_u64(out, p.chars_before + s.char_start);
    *out++ = '}';
  });
  return out;
}

}  // namespace

std::string finish_json(const DocText& d, const Jobs& jobs) {
  const std::string_view text = d.text;
  const std::size_t parts =
      std::min(jobs.width, text.size() / std::max<std::size_t>(jobs.min_piece_bytes, 1));
  if (parts < 2 || !jobs.run) return finish_json(d);
  const auto starts = piece_starts(text, parts);
  if (starts.size() < 2) return finish_json(d);
  std::vector<Piece> pieces(starts.size());
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    pieces[k].begin = starts[k];
    pieces[k].end = k + 1 < starts.size() ? starts[k + 1] : text.size();
  }
  jobs.run(pieces.size(), [&](std::size_t k) { measure(text, pieces[k]); });
  if (!std::all_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.valid; }))
    return finish_json(d);

  // The layout: the text's escaped pieces end to end, then room for each piece's records.
  constexpr std::string_view kHead = R"({"text":")";
  constexpr std::string_view kSentences = R"(","sentences":[)";
  const std::size_t per_sentence = 40 + 2 * digits(text.size());
  std::size_t at = kHead.size();
  std::size_t chars = 0;
  std::size_t paras = 0;
  std::size_t particles = 0;
  for (auto& p : pieces) {
    p.text_at = at;
    at += p.escaped;
    p.chars_before = chars;
    p.paras_before = paras;
    chars += p.chars;
    paras += p.paras;
    particles += p.particles;
  }
  const std::size_t sentences_from = at + kSentences.size();
  at = sentences_from;
  for (auto& p : pieces) {
    p.sentences_at = at;
    p.sentences_room = (p.cuts + 1) * per_sentence + p.escaped;
    at += p.sentences_room;
  }
  std::string tail;
  const float density =
      chars == 0
          ? 0.0f
          : static_cast<float>(100.0 * static_cast<double>(particles) / static_cast<double>(chars));
  append_tail(tail, d, density);

  std::string out;
  out.resize_and_overwrite(at + tail.size(), [&](char* buf, std::size_t room) {
    advise_huge_pages(buf, room);
    put(buf, kHead);
    put(buf + pieces.back().text_at + pieces.back().escaped, kSentences);
    jobs.run(pieces.size(), [&](std::size_t k) {
      Piece& p = pieces[k];
      put_escaped(buf + p.text_at, text.substr(p.begin, p.end - p.begin));
      p.sentences_written = static_cast<std::size_t>(put_sentences(buf + p.sentences_at, text, p) -
                                                     (buf + p.sentences_at));
    });
    // The records moved together, the comma before the first one dropped.
    std::size_t to = sentences_from;
    bool first = true;
    for (const auto& p : pieces) {
      std::size_t from = p.sentences_at;
      std::size_t size = p.sentences_written;
      if (first && size > 0) {
        ++from;
        --size;
        first = false;
      }
      std::memmove(buf + to, buf + from, size);
      to += size;
    }
    std::memcpy(buf + to, tail.data(), tail.size());
    return to + tail.size();
  });
  return out;
}

DocText join(const std::vector<std::string>& paragraphs, std::string_view kind) {
  DocText doc;
  doc.kind = std::string(kind);
  std::size_t bytes = 0;
  for (const auto& p : paragraphs) bytes += p.size() + 2;
  doc.text.reserve(bytes);
  advise_huge_pages(doc.text.data(), doc.text.capacity());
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
  advise_huge_pages(doc.text.data(), doc.text.capacity());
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
