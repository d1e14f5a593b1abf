#include "core/sentence.h"
#include "core/sentence_into.h"

#include "base/unicode.h"

namespace tessoru_core::sentence {
namespace {

namespace u = tessoru_base::unicode;

constexpr std::size_t kMinCharsBeforeStop = 3;

bool is_end_mark(char32_t c) {
  return c == U'!' || c == U'?' || c == U'！' || c == U'？' || c == U'。';
}

bool is_full_stop(char32_t c) {
  return c == U'.' || c == U'．';
}

bool is_digit(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９');
}

bool is_closing(char32_t c) {
  switch (c) {
    case U'」':
    case U'』':
    case U'〉':
    case U'】':
    case U'）':
    case U')':
    case U'"':
    case U'\'':
      return true;
    default:
      return false;
  }
}

bool is_bullet(char32_t c) {
  switch (c) {
    case U'*':
    case U'※':
    case U'■':
    case U'□':
    case U'◆':
    case U'◇':
    case U'○':
    case U'●':
    case U'・':
    case U'＊':
      return true;
    default:
      return false;
  }
}

// A place in the text: its byte and the number of characters before it.
struct Pos {
  std::size_t byte = 0;
  std::size_t chr = 0;
};

// Walks the characters of a UTF-8 text, each invalid sequence read as one U+FFFD.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::size_t size() const { return text_.size(); }

  // The character at `at`, moving `at` past it.
  char32_t next(Pos& at) const {
    const auto* s = reinterpret_cast<const unsigned char*>(text_.data());
    const unsigned char b = s[at.byte];
    ++at.chr;
    if (b < 0x80) {
      ++at.byte;
      return b;
    }
    // Most Japanese text is well-formed three-byte sequences; anything else goes through ICU.
    if ((b & 0xF0) == 0xE0 && at.byte + 2 < text_.size() && (s[at.byte + 1] & 0xC0) == 0x80 &&
        (s[at.byte + 2] & 0xC0) == 0x80) {
      const char32_t c = (char32_t{b} & 0x0F) << 12 | (char32_t{s[at.byte + 1]} & 0x3F) << 6 |
                         (char32_t{s[at.byte + 2]} & 0x3F);
      if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
        at.byte += 3;
        return c;
      }
    }
    return u::next_code_point_slow(text_, at.byte);
  }

  char32_t peek(Pos at) const { return next(at); }

 private:
  std::string_view text_;
};

// Cuts the sentences of a text; `Sink` takes each one's span.
template <typename Sink>
class Splitter {
 public:
  Splitter(const Reader& reader, Sink& sink) : reader_(reader), sink_(sink) {}

  // Cuts [a, b) after trimming it, once more before every bullet that does not start it; each
  // piece trimmed again.
  void emit(Pos a, Pos b, std::size_t para) {
    while (a.byte < b.byte) {
      Pos after = a;
      if (!u::is_white_space(reader_.next(after))) break;
      a = after;
    }
    if (a.byte >= b.byte) return;
    Pos piece = a;      // where the current piece starts: a character that is not white space
    Pos piece_end = a;  // just past its last character that is not white space
    for (Pos at = a; at.byte < b.byte;) {
      Pos after = at;
      const char32_t c = reader_.next(after);
      if (at.byte != a.byte && is_bullet(c)) {
        sink_(Span{piece.byte, piece_end.byte, para, piece.chr});
        piece = at;
      }
      if (!u::is_white_space(c)) piece_end = after;
      at = after;
    }
    sink_(Span{piece.byte, piece_end.byte, para, piece.chr});
  }

 private:
  const Reader& reader_;
  Sink& sink_;
};

// What the walk has seen of the characters since the last cut: enough to hand a piece without a
// bullet past its first character straight to the sink, without walking it again.
struct Seen {
  bool any = false;     // a character that is not white space
  Pos first;            // the first such character
  Pos end;              // just past the last one
  bool bullet = false;  // a bullet after the first

  void note(char32_t c, Pos at, Pos after) {
    if (u::is_white_space(c)) return;
    if (!any) {
      any = true;
      first = at;
    } else if (is_bullet(c)) {
      bullet = true;
    }
    end = after;
  }
};

template <typename Sink>
void walk(std::string_view text, Sink& sink) {
  const Reader reader(text);
  const std::size_t n = text.size();
  Splitter splitter(reader, sink);

  Pos start;
  Seen seen;
  // Cuts [start, b): a piece without a bullet past its first character is its trimmed span.
  const auto emit = [&](Pos b, std::size_t para) {
    if (!seen.any) return;
    if (seen.bullet) {
      splitter.emit(start, b, para);
    } else {
      sink(Span{seen.first.byte, seen.end.byte, para, seen.first.chr});
    }
    seen = Seen{};
  };
  std::size_t para = 0;
  std::size_t visible = 0;  // non-white-space characters in [start, l)
  char32_t before = 0;      // the character before l, when l is not the text's start
  Pos l;
  while (l.byte < n) {
    Pos after = l;
    const char32_t c = reader.next(after);
    if (c == U'\n') {
      emit(l, para);
      std::size_t next = l.byte;
      while (next < n && (text[next] == '\n' || text[next] == '\r')) ++next;
      if (next - l.byte >= 2) ++para;
      before = static_cast<unsigned char>(text[next - 1]);
      l = start = Pos{next, l.chr + (next - l.byte)};
      visible = 0;
      continue;
    }
    bool ends = is_end_mark(c);
    if (!ends && is_full_stop(c)) {
      const bool decimal =
          l.byte > 0 && after.byte < n && is_digit(before) && is_digit(reader.peek(after));
      ends = !decimal && visible >= kMinCharsBeforeStop;
    }
    before = c;
    seen.note(c, l, after);
    if (!ends) {
      if (!u::is_white_space(c)) ++visible;
      l = after;
      continue;
    }
    while (after.byte < n) {
      Pos next = after;
      const char32_t d = reader.next(next);
      if (!is_closing(d)) break;
      seen.note(d, after, next);
      before = d;
      after = next;
    }
    emit(after, para);
    start = l = after;
    visible = 0;
  }
  emit(l, para);
}

// From this size on a text's sentences are counted before they are made, so that their list
// does not grow by copies.
constexpr std::size_t kCountFirstBytes = 16 * 1024 * 1024;

}  // namespace

void split_spans(std::string_view text, const std::function<void(const Span&)>& sink) {
  walk(text, sink);
}

std::size_t span_count(std::string_view text) {
  std::size_t count = 0;
  auto counter = [&count](const Span&) { ++count; };
  walk(text, counter);
  return count;
}

std::string span_text(std::string_view text, const Span& span, bool valid_utf8) {
  const std::string_view bytes = text.substr(span.begin, span.end - span.begin);
  if (valid_utf8) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) u::append_utf8(out, u::next_code_point(bytes, at));
  return out;
}

std::vector<Sentence> split(std::string_view text) {
  std::vector<Sentence> out;
  if (text.size() >= kCountFirstBytes) out.reserve(span_count(text));
  const bool valid = u::is_valid_utf8(text);
  auto emitter = [&](const Span& s) {
    out.push_back(Sentence{span_text(text, s, valid), s.para, s.char_start});
  };
  walk(text, emitter);
  return out;
}

}  // namespace tessoru_core::sentence
