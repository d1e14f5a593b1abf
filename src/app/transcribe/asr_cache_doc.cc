/*
 * Turns a cached transcription into JSON text and back. Reading parses strictly, checks the shape
 * step by step and returns the first problem as an error text, so a caller never receives a partly
 * filled document. The cue list is required, while the two flags fall back to false.
 */
#include "app/transcribe/asr_cache_doc.h"

#include "app/router/args.h"
#include "base/json_reader.h"

namespace tessoru {
namespace {

// Keeps absent and wrong apart: no "quick" reads as false, but "quick": 1 or "quick": null is an
// error that names the key.
std::expected<bool, std::string> optional_flag(const nlohmann::json& doc, const char* key) {
  const auto it = doc.find(key);
  if (it == doc.end()) return false;
  if (!it->is_boolean()) {
    return std::unexpected(std::string(key) + ": " + arg_detail::invalid_type(*it, "a boolean"));
  }
  return it->get<bool>();
}

}  // namespace

void AsrCacheDoc::write_json(Writer& w) const {
  w.begin_object();
  w.field("cues", cues);
  w.field("quick", quick);
  w.field("refined", refined);
  w.end_object();
}

std::string write_asr_cache_doc(const AsrCacheDoc& doc) {
  return tessoru_base::json::to_json(doc);
}

std::expected<AsrCacheDoc, std::string> read_asr_cache_doc(std::string_view text) {
  // The strict reader refuses a key given twice anywhere in the document.
  auto parsed = tessoru_base::json::parse_strict(text);
  if (!parsed) return std::unexpected(parsed.error().message);
  const nlohmann::json doc = *parsed;
  // Checked before the lookups, because find on a non-object just answers end(): a top-level array
  // would otherwise be reported as missing `cues`.
  if (!doc.is_object()) return std::unexpected(arg_detail::invalid_type(doc, "a map"));
  const auto cues = doc.find("cues");
  if (cues == doc.end()) return std::unexpected(std::string("missing field `cues`"));
  if (!cues->is_array()) return std::unexpected(arg_detail::invalid_type(*cues, "a sequence"));

  AsrCacheDoc out;
  out.cues.reserve(cues->size());
  // One unreadable cue rejects the whole document. An empty array is accepted and gives an empty
  // list.
  for (const auto& item : *cues) {
    auto cue = read_cache_cue(item);
    if (!cue) return std::unexpected(cue.error());
    out.cues.push_back(std::move(*cue));
  }
  auto quick = optional_flag(doc, "quick");
  if (!quick) return std::unexpected(quick.error());
  auto refined = optional_flag(doc, "refined");
  if (!refined) return std::unexpected(refined.error());
  out.quick = *quick;
  out.refined = *refined;
  return out;
}

}  // namespace tessoru
