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

// Cuts the sentences of a text; `Sink` takes each one's [a, b) and paragraph.
template <typename Sink>
class Splitter {
 public:
  Splitter(std::u32string_view text, Sink& sink) : text_(text), sink_(sink) {}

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

 private:
  void trim(std::size_t& a, std::size_t& b) const {
    while (a < b && u::is_white_space(text_[a])) ++a;
    while (b > a && u::is_white_space(text_[b - 1])) --b;
  }

  void append(std::size_t a, std::size_t b, std::size_t para) {
    trim(a, b);
    if (a >= b) return;
    sink_(a, b, para);
  }

  std::u32string_view text_;
  Sink& sink_;
};

template <typename Sink>
void walk(std::u32string_view chars, Sink& sink) {
  const std::size_t n = chars.size();
  Splitter splitter(chars, sink);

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
}

// From this size on a text's sentences are counted before they are made: a document of a million
// short lines would otherwise hold them up to three times over while their list grows.
constexpr std::size_t kCountFirstBytes = 16 * 1024 * 1024;

}  // namespace

void split_into(std::string_view text, const std::function<void(std::size_t count)>& reserve,
                const std::function<void(Sentence&&)>& sink) {
  const std::u32string chars = u::code_points(text);
  if (text.size() >= kCountFirstBytes) {
    std::size_t count = 0;
    auto counter = [&count](std::size_t, std::size_t, std::size_t) { ++count; };
    walk(chars, counter);
    reserve(count);
  }
  const std::u32string_view view(chars);
  auto emitter = [&](std::size_t a, std::size_t b, std::size_t para) {
    sink(Sentence{u::to_utf8(view.substr(a, b - a)), para, a});
  };
  walk(chars, emitter);
}

std::vector<Sentence> split(std::string_view text) {
  std::vector<Sentence> out;
  split_into(
      text, [&](std::size_t count) { out.reserve(count); },
      [&](Sentence&& s) { out.push_back(std::move(s)); });
  return out;
}

}  // namespace tessoru_core::sentence
