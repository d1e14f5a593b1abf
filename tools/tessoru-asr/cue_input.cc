/*
 * Turns a JSON array of cue objects into utterances for the recogniser's code. The document is
 * parsed whole, then read cue by cue, and the first fault ends the read with its text, so callers
 * get a full list or an error. An empty array gives an empty list.
 */
#include "cue_input.h"

#include "base/json_reader.h"

namespace tessoru_asr_tool {
namespace {

namespace json = tessoru_base::json;

// Fields are checked in a fixed order, whatever their order in the JSON, so a cue with several
// faults reports the first in that order.
std::expected<tessoru_asr_jp::segment::Utterance, json::ParseError> read_cue(
    const json::Node& cue) {
  if (!cue.value().is_object()) return std::unexpected(cue.invalid_type("a cue object"));
  tessoru_asr_jp::segment::Utterance u;
  auto start = cue.member_as<std::uint32_t>("start_ms");
  if (!start) return std::unexpected(start.error());
  auto end = cue.member_as<std::uint32_t>("end_ms");
  if (!end) return std::unexpected(end.error());
  auto text = cue.member_as<std::string>("text");
  if (!text) return std::unexpected(text.error());
  auto times = cue.find("char_ms");
  if (!times) return std::unexpected(times.error());
  // An absent member and an explicit null both leave the times empty.
  if (*times && !(*times)->is_null()) {
    auto elements = (*times)->elements();
    if (!elements) return std::unexpected(elements.error());
    for (const auto& t : *elements) {
      auto ms = t.as<std::uint32_t>();
      if (!ms) return std::unexpected(ms.error());
      u.char_ms.push_back(*ms);
    }
  }
  // Checked for its type only; the value is not carried into the utterance.
  if (auto confirmed = cue.member_or<bool>("confirmed", false); !confirmed)
    return std::unexpected(confirmed.error());
  u.start_ms = *start;
  u.end_ms = *end;
  u.text = std::move(*text);
  return u;
}

}  // namespace

std::expected<tessoru_asr_jp::Utterances, std::string> read_cues(std::string_view text) {
  auto doc = json::parse_document(text);
  if (!doc) return std::unexpected(doc.error().text());
  auto cues = doc->root().elements();
  if (!cues) return std::unexpected(cues.error().text());
  tessoru_asr_jp::Utterances out;
  for (const auto& cue : *cues) {
    auto u = read_cue(cue);
    if (!u) return std::unexpected(u.error().text());
    out.push_back(std::move(*u));
  }
  return out;
}

}  // namespace tessoru_asr_tool
