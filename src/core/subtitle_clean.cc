// Cleaning a cue's raw text: markup and escapes out, the speaker label apart, white space single.

#include "base/unicode.h"
#include "core/subtitle.h"

namespace tessoru_core::subtitle {
namespace {

namespace u = tessoru_base::unicode;

constexpr std::size_t kMaxSpeakerChars = 12;

// Override blocks, tags, line breaks and escapes in one pass over the bytes (all of them ASCII);
// each stage sees only what the one before it let through.
class Flattener {
 public:
  Flattener(std::size_t size, Lines lines) : line_break_(lines == Lines::keep ? '\n' : ' ') {
    out_.reserve(size);
  }

  // "{...}" override blocks, nesting counted; "{" and "}" never stay.
  void feed(char b) {
    if (b == '{') {
      ++depth_;
    } else if (b == '}') {
      if (depth_ > 0) --depth_;
    } else if (depth_ == 0) {
      tag(b);
    }
  }

  std::string finish() {
    if (backslash_) out_.push_back('\\');
    replace_wide_signs();
    return std::move(out_);
  }

 private:
  // "<...>" tags, not nested; a ">" outside a tag stays.
  void tag(char b) {
    if (in_tag_) {
      in_tag_ = b != '>';
    } else if (b == '<') {
      in_tag_ = true;
    } else {
      escape(b);
    }
  }

  // A line feed and "\N" break the line; "\n" and "\h" are spaces; another backslash stays and
  // the byte after it is read as usual.
  void escape(char b) {
    if (backslash_) {
      backslash_ = false;
      if (b == 'N' || b == 'n' || b == 'h') {
        out_.push_back(b == 'N' ? line_break_ : ' ');
        return;
      }
      out_.push_back('\\');
    }
    if (b == '\\') {
      backslash_ = true;
    } else {
      out_.push_back(b == '\n' ? line_break_ : b);
    }
  }

  // The ideographic space becomes a space; the music signs U+266A..U+266C go.
  void replace_wide_signs() {
    std::size_t to = 0;
    for (std::size_t from = 0; from < out_.size();) {
      const std::string_view rest = std::string_view(out_).substr(from);
      if (rest.starts_with("\u3000")) {
        out_[to++] = ' ';
        from += 3;
      } else if (rest.starts_with("\xE2\x99") && rest.size() >= 3 &&
                 static_cast<unsigned char>(rest[2]) >= 0xAA &&
                 static_cast<unsigned char>(rest[2]) <= 0xAC) {
        from += 3;
      } else {
        out_[to++] = out_[from++];
      }
    }
    out_.resize(to);
  }

  std::string out_;
  char line_break_;
  std::size_t depth_ = 0;
  bool in_tag_ = false;
  bool backslash_ = false;
};

std::string flatten(std::string_view raw, Lines lines) {
  Flattener flattener(raw.size(), lines);
  for (char b : raw) flattener.feed(b);
  return flattener.finish();
}

std::string_view trim_start(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = at;
    if (!u::is_white_space(u::next_code_point(text, next))) break;
    at = next;
  }
  return text.substr(at);
}

struct Label {
  std::string_view speaker;
  std::string_view rest;
};

// "（name）rest", "(name)rest" or "【name】rest".
std::optional<Label> bracket_label(std::string_view text, std::string_view open,
                                   std::string_view close) {
  if (!text.starts_with(open)) return std::nullopt;
  const auto end = text.find(close, open.size());
  if (end == std::string_view::npos) return std::nullopt;
  const auto name = text.substr(open.size(), end - open.size());
  const auto rest = trim_start(text.substr(end + close.size()));
  if (name.empty() || u::char_count(name) > kMaxSpeakerChars || rest.empty()) return std::nullopt;
  return Label{name, rest};
}

// "name: rest" or "name：rest"; a name with a blank or a digit is no name, so "10:30" stays text.
std::optional<Label> colon_label(std::string_view text, std::string_view colon) {
  const auto at = text.find(colon);
  if (at == std::string_view::npos) return std::nullopt;
  const auto name = u::trim(text.substr(0, at));
  const auto rest = trim_start(text.substr(at + colon.size()));
  if (name.empty() || rest.empty() || u::char_count(name) > kMaxSpeakerChars) return std::nullopt;
  for (char c : name) {
    if (c == ' ' || (c >= '0' && c <= '9')) return std::nullopt;
  }
  return Label{name, rest};
}

std::optional<Label> speaker_label(std::string_view text) {
  if (auto l = bracket_label(text, "（", "）")) return l;
  if (auto l = bracket_label(text, "(", ")")) return l;
  if (auto l = bracket_label(text, "【", "】")) return l;
  if (auto l = colon_label(text, ":")) return l;
  return colon_label(text, "：");
}

// Every run of white space as one space, no white space at either end.
void append_single_spaced(std::string& out, std::string_view text) {
  text = u::trim(text);
  bool in_blank = false;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    const char32_t c = u::next_code_point(text, at);
    if (u::is_white_space(c)) {
      in_blank = true;
      continue;
    }
    if (in_blank) out.push_back(' ');
    in_blank = false;
    out.append(text.substr(start, at - start));
  }
}

// Each line single-spaced on its own; empty lines dropped.
std::string single_spaced_lines(std::string_view text) {
  std::string out;
  while (true) {
    const auto feed = text.find('\n');
    const std::size_t before = out.size();
    if (!out.empty()) out.push_back('\n');
    const std::size_t mark = out.size();
    append_single_spaced(out, text.substr(0, feed));
    if (out.size() == mark) out.resize(before);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return out;
}

}  // namespace

Cleaned clean(std::string_view raw, Lines lines) {
  const std::string flat = flatten(raw, lines);
  std::string_view text = u::trim(flat);

  Cleaned out;
  // With lines kept, only the first line can carry the label.
  const auto first_end = lines == Lines::keep ? text.find('\n') : std::string_view::npos;
  const auto first = text.substr(0, first_end);
  std::string relabelled;
  if (const auto label = speaker_label(first)) {
    out.speaker = std::string(label->speaker);
    if (first_end == std::string_view::npos) {
      text = label->rest;
    } else {
      relabelled = std::string(label->rest);
      relabelled.append(text.substr(first_end));
      text = relabelled;
    }
  }
  if (lines == Lines::keep) {
    out.text = single_spaced_lines(text);
  } else {
    out.text.reserve(text.size());
    append_single_spaced(out.text, text);
  }
  return out;
}

void push_cue(std::vector<Cue>& cues, std::uint32_t start, std::uint32_t end, std::string_view raw,
              Lines lines) {
  if (end <= start) return;
  Cleaned cleaned = clean(raw, lines);
  bool has_letter = false;
  for (std::size_t at = 0; at < cleaned.text.size() && !has_letter;) {
    has_letter = u::is_alphanumeric(u::next_code_point(cleaned.text, at));
  }
  if (!has_letter) return;
  cues.push_back(Cue{std::move(cleaned.text), std::move(cleaned.speaker), start, end});
}

}  // namespace tessoru_core::subtitle
