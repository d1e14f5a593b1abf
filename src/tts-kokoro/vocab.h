#pragma once
// The speech model's phoneme vocabulary: one-character phoneme symbols to token ids, read from
// the model's tokenizer.json.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tessoru_tts_kokoro {

// Hashes std::string and std::string_view alike, so look-ups need no temporary string.
struct SymbolHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using Vocab = std::unordered_map<std::string, std::uint32_t, SymbolHash, std::equal_to<>>;

// The entries of `model.vocab` whose value is a non-negative integer that fits 32 bits (other
// values are skipped). Errors: "tokenizer.json: {parser message}", "tokenizer.json 缺
// model.vocab" (missing or not an object), "词表为空" (no entry taken).
std::expected<Vocab, std::string> parse_vocab_str(std::string_view text);

}  // namespace tessoru_tts_kokoro
