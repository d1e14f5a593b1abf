#pragma once
// The scorer asset's two text files: "meta.json" (model settings, read leniently: a missing key or
// one of another type takes its default) and "vocab.json" (token → id, read strictly).

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tessoru_score_jp {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

// Token (in practice one character) → index into the last dimension of the model's logits.
using Vocab = std::unordered_map<std::string, std::uint64_t, TextHash, std::equal_to<>>;

struct ScorerMeta {
  std::uint64_t pad_token_id = 0;  // the CTC blank
  std::uint32_t sample_rate = 16000;
  bool do_normalize = true;
  float ood_gap_max = 0.8f;
};

// Any JSON value; keys are read only when it is an object. Fails (with the parser's text) only
// when the text is not JSON. The caller prefixes the file name.
std::expected<ScorerMeta, std::string> read_meta(std::string_view text);

// A JSON object of string → non-negative integer; anything else is an error text.
std::expected<Vocab, std::string> read_vocab(std::string_view text);

// The id of "<unk>", else of "[UNK]", else 0.
std::uint64_t unk_id_of(const Vocab& vocab);

// True when no token holds a character in U+4E00 … U+9FFF: the model spells in kana only.
bool spells_kana_only(const Vocab& vocab);

}  // namespace tessoru_score_jp
