/*
 * Reads the symbol table of the speech model from JSON text, reporting problems as error strings.
 */
#include "tts-kokoro/vocab.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace tessoru_tts_kokoro {

std::expected<Vocab, std::string> parse_vocab_str(std::string_view text) {
  nlohmann::json doc;
  // Only parsing is guarded; the later steps check each value's type before using it.
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected("tokenizer.json: " + std::string(e.what()));
  }
  // A document that is no object gets its own end iterator, so the next test covers it as well.
  const auto model = doc.is_object() ? doc.find("model") : doc.end();
  if (model == doc.end() || !model->is_object()) {
    return std::unexpected("tokenizer.json 缺 model.vocab");
  }
  const auto vocab = model->find("vocab");
  if (vocab == model->end() || !vocab->is_object()) {
    return std::unexpected("tokenizer.json 缺 model.vocab");
  }
  Vocab out;
  out.reserve(vocab->size());
  for (const auto& [symbol, id] : vocab->items()) {
    if (!id.is_number_unsigned()) continue;  // negative, fractional, strings, objects
    const auto value = id.get<std::uint64_t>();
    // Skipped because the cast would wrap: 4294967296 would become 0.
    if (value > std::numeric_limits<std::uint32_t>::max()) continue;
    out.emplace(symbol, static_cast<std::uint32_t>(value));
  }
  // Unusable entries are passed over one by one; it is an error only when none remains.
  if (out.empty()) return std::unexpected("词表为空");
  return out;
}

}  // namespace tessoru_tts_kokoro
