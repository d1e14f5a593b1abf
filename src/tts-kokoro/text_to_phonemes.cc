/*
 * Cuts text into clauses and takes each through conversion, optional marker removal and spacing,
 * in that order. `split_line` asks `classify` about each character and either adds to a buffer or
 * closes it as a clause. The terminator is kept apart from the clause text until the end, so
 * neither the voice rules nor the spacing step sees it.
 */
#include "tts-kokoro/text_to_phonemes.h"

#include "base/unicode.h"
#include "tts-kokoro/compat_voice.h"
#include "tts-kokoro/phonemize_body.h"

namespace tessoru_tts_kokoro::g2p::espeak_compat {
namespace {

using tessoru_base::unicode::append_utf8;
using tessoru_base::unicode::is_white_space;

bool ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

// What a character of a line does to the clause being collected.
struct LineChar {
  char ends = 0;       // the terminator when it ends the clause
  char32_t write = 0;  // otherwise the character written to the clause
};

LineChar classify(const std::u32string& line, std::size_t i) {
  const char32_t c = line[i];
  if (c == U'.' && i == 0) return {'.', 0};
  // A stop between two digits is a decimal point, so "3.14" stays in one clause while "3. 14" is
  // cut after the 3. The full-width stop becomes "." only here; elsewhere it falls through to the
  // default and is kept.
  if ((c == U'.' || c == U'．') && i >= 1 && i + 1 < line.size() && ascii_digit(line[i - 1]) &&
      ascii_digit(line[i + 1])) {
    return {0, U'.'};
  }
  switch (c) {
    case U'!':
    case U'¡':
    case U'！':
      return {'!', 0};
    case U'?':
    case U'¿':
    case U'？':
      return {'?', 0};
    case U'.':
    case U'\u0964':
    case U'\u0965':
    case U'。':
      return {'.', 0};
    case U'"':
    case U'\u201C':
    case U'\u201D':
    case U'「':
    case U'」':
    case U'『':
    case U'』':
      return {0, U'"'};
    case U'（':
      return {0, U'('};
    case U'）':
      return {0, U')'};
    case U'，':
      return {0, U','};
    case U'：':
      return {0, U':'};
    case U'；':
      return {0, U';'};
    case U'\u2013':
      return {0, U'\u2014'};
    default:
      return {0, c};
  }
}

void split_line(std::string_view line, std::vector<Clause>& out) {
  // Lines are cut at "\n" alone, so text with "\r\n" endings still carries the "\r" here.
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::u32string s = tessoru_base::unicode::code_points(line);
  std::string buffer;
  const auto close = [&](char terminator) {
    // The trimmed text is a view into `buffer` and is copied before the buffer is cleared. Of
    // several terminators in a row the first wins: "Wait?!" gives "Wait" with "?", and the "!"
    // finds an empty buffer.
    const std::string_view text = tessoru_base::unicode::trim(buffer);
    if (!text.empty()) out.push_back({std::string(text), terminator});
    buffer.clear();
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const LineChar lc = classify(s, i);
    if (lc.ends) {
      close(lc.ends);
    } else {
      append_utf8(buffer, lc.write);
    }
  }
  // The end of a line closes what is left with ".", so a sentence that wraps onto a second line
  // becomes two clauses.
  close('.');
}

bool language_tag(std::string_view group) {
  // An empty group is no tag, so "()" is kept.
  if (group.empty()) return false;
  for (char c : group) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  }
  return true;
}

std::string collapse_white_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool in_space = false;
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t start = at;
    const char32_t c = tessoru_base::unicode::next_code_point(s, at);
    if (is_white_space(c)) {
      in_space = true;
      continue;
    }
    // The blank is written only once another character follows, which drops white space at both
    // ends.
    if (in_space && !out.empty()) out.push_back(' ');
    in_space = false;
    out.append(s.data() + start, at - start);
  }
  return out;
}

// After white space is collapsed each blank stands alone, so one pass removes the blanks before
// the closing marks and after the opening ones.
bool closes(std::string_view rest) {
  if (rest.empty()) return false;
  // The straight quote is in neither this test nor `opens`, so blanks beside it stay.
  if (std::string_view(",.!?;:)").find(rest[0]) != std::string_view::npos) return true;
  return rest.starts_with("\u201D");
}

bool opens(std::string_view done) {
  return done.ends_with('(') || done.ends_with("\u201C");
}

}  // namespace

std::vector<Clause> split_clauses(std::string_view text) {
  std::vector<Clause> clauses;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    // Text without "\n", or empty text, passes through here once; an empty line adds no clause.
    split_line(text.substr(start, end == std::string_view::npos ? end : end - start), clauses);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return clauses;
}

std::string remove_language_markers(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '(') {
      out.push_back(s[i++]);
      continue;
    }
    const std::size_t close = s.find(')', i + 1);
    // Without a ")" the group is the whole rest of the string: "ab (en" becomes "ab ", and "(ɐ b"
    // becomes "(ɐ b)".
    const std::size_t end = close == std::string_view::npos ? s.size() : close;
    const std::string_view group = s.substr(i + 1, end - i - 1);
    if (!language_tag(group)) {
      out.push_back('(');
      out += group;
      out.push_back(')');
    }
    i = close == std::string_view::npos ? s.size() : close + 1;
  }
  return out;
}

std::string tidy_spacing(std::string_view phonemes) {
  const std::string s = collapse_white_space(phonemes);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The mark after the blank is read from the input and the one before it from the output: "( a
    // , b )" becomes "(a, b)".
    if (s[i] == ' ' && (closes(std::string_view(s).substr(i + 1)) || opens(out))) continue;
    out.push_back(s[i]);
  }
  return std::string(tessoru_base::unicode::trim(out));
}

std::expected<std::vector<std::string>, ESpeakError> text_to_phonemes(std::string_view text,
                                                                      std::string_view voice,
                                                                      bool remove_markers) {
  // The voice is checked before the text is cut, so an unknown name fails even for empty text.
  const auto compat = voice_from_name(voice);
  if (!compat) {
    return std::unexpected(ESpeakError{"language \"" + std::string(voice) + "\" is not supported"});
  }
  std::vector<std::string> out;
  for (const Clause& clause : split_clauses(text)) {
    auto body = phonemize_body(clause.text, *compat);
    // One failing clause fails the whole call, and clauses already converted are discarded.
    if (!body) return std::unexpected(std::move(body.error()));
    std::string phonemes = remove_markers ? remove_language_markers(*body) : std::move(*body);
    // This has to follow marker removal, which can leave two blanks together: "a (en) b" first
    // becomes "a  b".
    phonemes = tidy_spacing(phonemes);
    // Added even to an empty body, so the result has one string per clause.
    phonemes.push_back(clause.terminator);
    out.push_back(std::move(phonemes));
  }
  return out;
}

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
