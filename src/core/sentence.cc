#include "core/sentence.h"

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

class Splitter {
 public:
  explicit Splitter(std::u32string_view text) : text_(text) {}

  // Cuts [a, b) after trimming it, once more before every bullet that does not start it.
  void emit(std::size_t a, std::size_t b, std::size_t para) {
    trim(a, b);
    if (a >= b) return;
    std::size_t piece = a;
    for (std::size_t p = a + 1; p < b; ++p) {
      if (!is_bullet(text_[p])) continue;
      append(piece, p, para);
      piece = p;
    }
    append(piece, b, para);
  }

  std::vector<Sentence> take() { return std::move(out_); }

 private:
  void trim(std::size_t& a, std::size_t& b) const {
    while (a < b && u::is_white_space(text_[a])) ++a;
    while (b > a && u::is_white_space(text_[b - 1])) --b;
  }

  void append(std::size_t a, std::size_t b, std::size_t para) {
    trim(a, b);
    if (a >= b) return;
    out_.push_back(Sentence{u::to_utf8(text_.substr(a, b - a)), para, a});
  }

  std::u32string_view text_;
  std::vector<Sentence> out_;
};

}  // namespace

std::vector<Sentence> split(std::string_view text) {
  const std::u32string chars = u::code_points(text);
  const std::size_t n = chars.size();
  Splitter splitter(chars);

  std::size_t start = 0;
  std::size_t para = 0;
  std::size_t visible = 0;  // non-white-space characters in [start, l)
  std::size_t l = 0;
  while (l < n) {
    const char32_t c = chars[l];
    if (c == U'\n') {
      splitter.emit(start, l, para);
      std::size_t next = l;
      while (next < n && (chars[next] == U'\n' || chars[next] == U'\r')) ++next;
      if (next - l >= 2) ++para;
      start = l = next;
      visible = 0;
      continue;
    }
    bool ends = is_end_mark(c);
    if (!ends && is_full_stop(c)) {
      const bool decimal = l > 0 && l + 1 < n && is_digit(chars[l - 1]) && is_digit(chars[l + 1]);
      ends = !decimal && visible >= kMinCharsBeforeStop;
    }
    if (!ends) {
      if (!u::is_white_space(c)) ++visible;
      ++l;
      continue;
    }
    std::size_t end = l + 1;
    while (end < n && is_closing(chars[end])) ++end;
    splitter.emit(start, end, para);
    start = l = end;
    visible = 0;
  }
  splitter.emit(start, n, para);
  return splitter.take();
}

}  // namespace tessoru_core::sentence
