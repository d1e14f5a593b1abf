#pragma once
// Subtitle files (SubRip, WebVTT, ASS/SSA) as a sorted list of cues. The format is told from the
// text itself; styling markup and line-break escapes are stripped, a leading speaker label is
// taken apart, cues without any letter or digit are dropped and repeated lines are merged. Pure:
// the caller decodes the file and owns the cues.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessoru_core::subtitle {

// One subtitle line: text never empty, end after start, times in milliseconds from the start of
// the media. Lists are sorted by (start, end).
struct Cue {
  std::string text{};
  std::optional<std::string> speaker{};
  std::uint32_t start_ms = 0;
  std::uint32_t end_ms = 0;

  friend bool operator==(const Cue&, const Cue&) = default;
};

enum class Format { srt, webvtt, ass };

// How cleaning treats line breaks: `join` turns them into spaces (one line per cue); `keep` keeps
// a line feed and the ASS hard break as line breaks, so a bilingual cue still shows its two lines.
enum class Lines { join, keep };

// The cues of a subtitle text; an empty or unreadable text gives none. Never fails.
std::vector<Cue> parse(std::string_view text);
// As `parse`, but each cue keeps its lines (trimmed and single-spaced each, empty ones dropped)
// separated by line feeds, and a speaker label is looked for on its first line only.
std::vector<Cue> parse_keeping_lines(std::string_view text);

// The format, from the first 2,048 characters.
Format sniff(std::string_view text);

// Runs of non-blank lines (SRT and WebVTT blocks); the views point into `text`, each line without
// its trailing carriage returns and leading byte-order marks.
std::vector<std::vector<std::string_view>> split_blocks(std::string_view text);

// The start and end of a "start --> end" line, when both stamps read.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_arrow_line(std::string_view line);

// A time stamp ("1:02:03,4", "01:02.5", "5", ASS centiseconds ...) in milliseconds.
std::optional<std::uint32_t> parse_ts(std::string_view stamp);

struct Cleaned {
  std::string text{};
  std::optional<std::string> speaker{};

  friend bool operator==(const Cleaned&, const Cleaned&) = default;
};

// The display text of a cue's raw text and the speaker label found at its start.
Cleaned clean(std::string_view raw, Lines lines = Lines::join);

// Cleans `raw` and appends a cue when end > start and the text holds a letter or digit.
void push_cue(std::vector<Cue>& cues, std::uint32_t start, std::uint32_t end, std::string_view raw,
              Lines lines = Lines::join);

}  // namespace tessoru_core::subtitle
