#include "core/subtitle_bilingual.h"

#include <algorithm>
#include <cstdint>

#include "base/unicode.h"

namespace tessoru_core::subtitle {
namespace {

namespace u = tessoru_base::unicode;

enum class LineKind { japanese, translation };

// A line with kana is Japanese; one with ideographs and no kana is a (Chinese) translation; a line
// with neither (Latin letters, digits, signs) counts as Japanese.
LineKind kind_of(std::string_view line) {
  bool ideograph = false;
  for (std::size_t at = 0; at < line.size();) {
    const char32_t c = u::next_code_point(line, at);
    if (c >= 0x3041 && c <= 0x30FF) return LineKind::japanese;
    ideograph = ideograph || (c >= 0x4E00 && c <= 0x9FFF);
  }
  return ideograph ? LineKind::translation : LineKind::japanese;
}

void append_joined(std::string& out, std::string_view line) {
  if (!out.empty()) out.push_back(' ');
  out.append(line);
}

}  // namespace

std::optional<BilingualSplit> split_bilingual(const std::vector<Cue>& cues) {
  BilingualSplit split;
  std::size_t bilingual = 0;
  for (const Cue& cue : cues) {
    std::string japanese;
    std::string translation;
    std::string_view text = cue.text;
    while (true) {
      const auto feed = text.find('\n');
      std::string_view line = text.substr(0, feed);
      if (line.ends_with('\r')) line.remove_suffix(1);
      line = u::trim(line);
      if (!line.empty()) {
        append_joined(kind_of(line) == LineKind::japanese ? japanese : translation, line);
      }
      if (feed == std::string_view::npos) break;
      text.remove_prefix(feed + 1);
    }
    if (!japanese.empty() && !translation.empty()) ++bilingual;
    if (!japanese.empty()) {
      split.japanese.push_back(Cue{std::move(japanese), cue.speaker, cue.start_ms, cue.end_ms});
    }
    if (!translation.empty()) {
      split.translation.push_back(
          Cue{std::move(translation), cue.speaker, cue.start_ms, cue.end_ms});
    }
  }
  if (cues.empty() || bilingual * 10 < cues.size() * 6 || split.japanese.empty() ||
      split.translation.empty()) {
    return std::nullopt;
  }
  return split;
}

std::vector<std::optional<std::string>> align(const std::vector<Cue>& cues,
                                              const std::vector<Cue>& translations) {
  std::vector<std::optional<std::string>> out(cues.size());
  if (cues.empty() || translations.empty()) return out;

  // The ends of a list sorted by start are not sorted (a long early line can outlast later short
  // ones), so the search runs over their running maximum: everything before the first position
  // whose maximum passes the cue's start ends at or before it and cannot overlap.
  std::vector<std::uint32_t> latest_end(translations.size());
  std::uint32_t latest = 0;
  for (std::size_t i = 0; i < translations.size(); ++i) {
    latest = std::max(latest, translations[i].end_ms);
    latest_end[i] = latest;
  }

  for (std::size_t c = 0; c < cues.size(); ++c) {
    const Cue& cue = cues[c];
    const auto first = std::upper_bound(latest_end.begin(), latest_end.end(), cue.start_ms);
    std::string joined;
    bool taken = false;
    for (auto i = static_cast<std::size_t>(first - latest_end.begin());
         i < translations.size() && translations[i].start_ms < cue.end_ms; ++i) {
      const Cue& t = translations[i];
      const std::int64_t overlap = std::int64_t{std::min(cue.end_ms, t.end_ms)} -
                                   std::int64_t{std::max(cue.start_ms, t.start_ms)};
      const std::int64_t shorter = std::max<std::int64_t>(
          1,
          std::min(std::int64_t{cue.end_ms} - cue.start_ms, std::int64_t{t.end_ms} - t.start_ms));
      if (std::max<std::int64_t>(overlap, 0) * 10 < shorter * 7) continue;
      if (taken) joined.push_back(' ');
      joined.append(t.text);
      taken = true;
    }
    if (taken) out[c] = std::move(joined);
  }
  return out;
}

}  // namespace tessoru_core::subtitle
