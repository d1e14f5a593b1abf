/*
 * Turns subtitle text into cues: the format is sniffed, a reader for blocks or for event lines
 * collects cues in file order, and the list is then sorted and merged. Both readers hand times and
 * raw text to `push_cue`, which may append nothing; a line or block that does not read is skipped
 * without an error. Lines and blocks are views into the caller's text, which must outlive them,
 * while cues own their strings.
 */
#include "core/subtitle.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/unicode.h"

namespace tessoru_core::subtitle {
namespace {

namespace u = tessoru_base::unicode;

constexpr std::size_t kSniffChars = 2048;
constexpr std::uint64_t kMergeGapMs = 200;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Calls f(line) for each line feed-separated line, one trailing carriage return removed.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  while (true) {
    const auto feed = text.find('\n');
    // Without a further line feed the count is npos and substr takes the whole rest, so the last
    // line needs no feed, and an empty text still gives one empty line.
    std::string_view line = text.substr(0, feed);
    if (line.ends_with('\r')) line.remove_suffix(1);
    f(line);
    if (feed == std::string_view::npos) return;
    text.remove_prefix(feed + 1);
  }
}

// Only `text` is folded; a capital in `lower_prefix` would never match.
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string join_lines(const std::vector<std::string_view>& lines, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (i > from) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

// Looks past leading white space for the blocks that hold comments, styles or regions. The
// "WEBVTT" header needs no test here, as `read_blocks` drops any block without an arrow.
bool is_vtt_aside(std::string_view first_line) {
  std::size_t at = 0;
  while (at < first_line.size()) {
    std::size_t next = at;
    if (!u::is_white_space(u::next_code_point(first_line, next))) break;
    at = next;
  }
  const auto line = first_line.substr(at);
  return line.starts_with("NOTE") || line.starts_with("STYLE") || line.starts_with("REGION");
}

// SRT and WebVTT: each block's first "-->" line gives the times, the lines after it the text.
void read_blocks(std::string_view text, Format format, Lines lines, std::vector<Cue>& cues) {
  for (const auto& block : split_blocks(text)) {
    // Tested before the arrow search, so that a "-->" inside a note is not read as a cue. front()
    // relies on `split_blocks` giving no empty block.
    if (format == Format::webvtt && is_vtt_aside(block.front())) continue;
    const auto arrow = std::find_if(block.begin(), block.end(), [](std::string_view line) {
      return line.find("-->") != std::string_view::npos;
    });
    if (arrow == block.end()) continue;
    const auto times = parse_arrow_line(*arrow);
    if (!times) continue;
    // Lines above the arrow, such as a cue number, are left out: with the arrow at index 1 the
    // text starts at index 2. An arrow on the last line gives an empty text, which `push_cue`
    // drops.
    const auto first_text = static_cast<std::size_t>(arrow - block.begin()) + 1;
    push_cue(cues, times->first, times->second, join_lines(block, first_text), lines);
  }
}

// Column positions of an ASS event line; the standard layout until a format line with a "text"
// field says otherwise.
struct AssLayout {
  std::size_t columns = 10;
  std::size_t start = 1;
  std::size_t end = 2;
  std::size_t name = 4;
};

void read_format_line(std::string_view rest, AssLayout& layout) {
  std::vector<std::string> fields;
  while (true) {
    const auto comma = rest.find(',');
    fields.push_back(ascii_lower(u::trim(rest.substr(0, comma))));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // The style section of an ASS file has a format line too, without a text field; taking its
  // columns would misplace the fields of every event after it.
  if (std::find(fields.begin(), fields.end(), "text") == fields.end()) return;
  layout.columns = fields.size();
  // A column the format line does not name keeps its earlier position.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == "start") layout.start = i;
    if (fields[i] == "end") layout.end = i;
    if (fields[i] == "name" || fields[i] == "actor") layout.name = i;
  }
}

// The event's fields: at most `columns` pieces, the last one keeping its commas.
std::vector<std::string_view> event_pieces(std::string_view rest, std::size_t columns) {
  std::vector<std::string_view> pieces;
  // Stops one piece short, so that commas in the spoken text survive: with 3 columns "a,b,c,d"
  // gives "a", "b" and "c,d".
  while (pieces.size() + 1 < columns) {
    const auto comma = rest.find(',');
    if (comma == std::string_view::npos) break;
    pieces.push_back(rest.substr(0, comma));
    rest.remove_prefix(comma + 1);
  }
  pieces.push_back(rest);
  return pieces;
}

void read_event_line(std::string_view rest, const AssLayout& layout, Lines lines,
                     std::vector<Cue>& cues) {
  const auto pieces = event_pieces(rest, layout.columns);
  // Too few commas mean that the last piece is not the text column.
  if (pieces.size() < layout.columns) return;
  const auto piece = [&](std::size_t i) {
    // A position can lie past the pieces: "Start, End, Text" sets 3 columns but leaves name at 4,
    // which then reads as empty.
    return i < pieces.size() ? u::trim(pieces[i]) : std::string_view{};
  };
  const auto start = parse_ts(piece(layout.start));
  const auto end = parse_ts(piece(layout.end));
  if (!start || !end) return;
  // `push_cue` may drop the event; comparing sizes keeps its name from landing on the previous
  // cue.
  const std::size_t before = cues.size();
  push_cue(cues, *start, *end, pieces.back(), lines);
  const auto name = piece(layout.name);
  // A filled name field replaces a speaker label that cleaning found in the text.
  if (cues.size() > before && !name.empty()) cues.back().speaker = std::string(name);
}

void read_ass(std::string_view text, Lines lines, std::vector<Cue>& cues) {
  // Lives for the whole text, so a format line applies to the events below it, until another one
  // with a text field replaces it.
  AssLayout layout;
  for_each_line(text, [&](std::string_view line) {
    line = u::trim(line);
    if (starts_with_ignoring_ascii_case(line, "format:")) {
      read_format_line(line.substr(7), layout);
    } else if (starts_with_ignoring_ascii_case(line, "dialogue:")) {
      read_event_line(line.substr(9), layout, lines, cues);
    }
  });
}

// Sorted by (start, end), file order kept among equals; a repeat of the cue before it (same text
// and speaker, starting at most 200 ms after that one ends) extends it instead.
std::vector<Cue> order_and_merge(std::vector<Cue> cues) {
  std::stable_sort(cues.begin(), cues.end(), [](const Cue& a, const Cue& b) {
    return a.start_ms != b.start_ms ? a.start_ms < b.start_ms : a.end_ms < b.end_ms;
  });
  std::vector<Cue> out;
  out.reserve(cues.size());
  for (Cue& cue : cues) {
    if (!out.empty()) {
      Cue& kept = out.back();
      // Only the last kept cue is compared, so a different cue in between keeps two repeats apart.
      // After a cue of 1000 to 2000 ms a repeat at 2200 still merges and one at 2201 does not. The
      // sum is 64-bit because it could wrap in 32 bits.
      if (cue.text == kept.text && cue.speaker == kept.speaker &&
          cue.start_ms <= std::uint64_t{kept.end_ms} + kMergeGapMs) {
        // A repeat may end inside the kept cue, which must not become shorter. The start needs no
        // change, as the list is sorted by it.
        kept.end_ms = std::max(kept.end_ms, cue.end_ms);
        continue;
      }
    }
    out.push_back(std::move(cue));
  }
  return out;
}

// The line mode reaches the cleaning step before merging, which compares cleaned texts: "a" and
// "b" on two lines equal "a b" when lines are joined, but not when they are kept.
std::vector<Cue> parse_with(std::string_view text, Lines lines) {
  std::vector<Cue> cues;
  const Format format = sniff(text);
  if (format == Format::ass) {
    read_ass(text, lines, cues);
  } else {
    read_blocks(text, format, lines, cues);
  }
  return order_and_merge(std::move(cues));
}

}  // namespace

std::vector<Cue> parse(std::string_view text) {
  return parse_with(text, Lines::join);
}

std::vector<Cue> parse_keeping_lines(std::string_view text) {
  return parse_with(text, Lines::keep);
}

Format sniff(std::string_view text) {
  // Steps by code points instead of bytes, so that the cut does not fall inside a character.
  std::size_t at = 0;
  for (std::size_t chars = 0; at < text.size() && chars < kSniffChars; ++chars) {
    u::next_code_point(text, at);
  }
  std::string_view head = text.substr(0, at);
  std::size_t lead = 0;
  while (lead < head.size()) {
    std::size_t next = lead;
    if (!u::is_white_space(u::next_code_point(head, next))) break;
    lead = next;
  }
  head.remove_prefix(lead);
  // Tested first and only at the start, so a WebVTT file that mentions "[Events]" near its top is
  // still WebVTT. The ASS marks may stand anywhere in the head.
  if (head.starts_with("WEBVTT")) return Format::webvtt;
  for (std::string_view mark : {"[Script Info]", "[Events]", "Dialogue:"}) {
    if (head.find(mark) != std::string_view::npos) return Format::ass;
  }
  // Also the answer for an empty text, which then simply yields no blocks.
  return Format::srt;
}

std::vector<std::vector<std::string_view>> split_blocks(std::string_view text) {
  std::vector<std::vector<std::string_view>> blocks;
  std::vector<std::string_view> block;
  for (std::size_t from = 0; from <= text.size();) {
    auto feed = text.find('\n', from);
    // The end of the text closes the last line; `from` then becomes size + 1, which ends the loop.
    if (feed == std::string_view::npos) feed = text.size();
    std::string_view line = text.substr(from, feed - from);
    from = feed + 1;
    while (line.ends_with('\r')) line.remove_suffix(1);
    while (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    if (u::trim(line).empty()) {
      // Several blank lines in a row add nothing, so no block is ever empty.
      if (!block.empty()) blocks.push_back(std::move(block));
      // A moved-from vector has no specified content; clearing makes it ready for the next block.
      block.clear();
    } else {
      block.push_back(line);
    }
  }
  // Keeps the last block when no blank line follows it.
  if (!block.empty()) blocks.push_back(std::move(block));
  return blocks;
}

}  // namespace tessoru_core::subtitle
