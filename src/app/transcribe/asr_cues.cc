/*
 * Copies utterances field by field between the recogniser's type and the cue types of events and
 * cache, keeping order and count, so the cue at one index always matches the utterance at the same
 * index.
 */
#include "app/transcribe/asr_cues.h"

namespace tessoru {

std::vector<event_payload::TranscribedCue> payload_cues(const tessoru_asr_jp::Utterances& list) {
  std::vector<event_payload::TranscribedCue> out;
  out.reserve(list.size());
  for (const auto& u : list) out.push_back({u.start_ms, u.end_ms, u.text, u.char_ms});
  return out;
}

std::vector<AsrCacheCue> cache_cues(const tessoru_asr_jp::Utterances& list) {
  std::vector<AsrCacheCue> out;
  out.reserve(list.size());
  for (const auto& u : list) {
    AsrCacheCue cue;
    cue.start_ms = u.start_ms;
    cue.end_ms = u.end_ms;
    cue.text = u.text;
    // This sets the optional even when the list is empty, so a cue made here always carries times,
    // whereas one from the page may have none.
    cue.char_ms = u.char_ms;
    out.push_back(std::move(cue));
  }
  return out;
}

tessoru_asr_jp::Utterances utterances_of(const std::vector<AsrCacheCue>& cues) {
  tessoru_asr_jp::Utterances out;
  out.reserve(cues.size());
  for (const auto& c : cues) {
    tessoru_asr_jp::segment::Utterance u;
    u.text = c.text;
    if (c.char_ms) u.char_ms = *c.char_ms;
    u.start_ms = c.start_ms;
    u.end_ms = c.end_ms;
    out.push_back(std::move(u));
  }
  return out;
}

}  // namespace tessoru
