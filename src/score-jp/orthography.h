#pragma once
// Candidate texts in the acoustic model's spelling. A model whose vocabulary holds no kanji
// spells in kana: candidates go through the analyser's readings first. For several candidates
// only the stretch where they differ is analysed per candidate, so that a shared word reads the
// same in all of them; when that cannot be done, each is read whole, and readings whose
// differences grow well beyond those of the texts are not trusted.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessoru_lang_ja {
class JapaneseProvider;
}

namespace tessoru_score_jp {

// Levenshtein distance over characters (Unicode scalar values), unit costs.
std::size_t edit_distance(std::u32string_view a, std::u32string_view b);

// One text per candidate, in order; nothing when a kana-only model meets an analyser that is not
// ready, or readings that cannot be trusted. Uses the shared analyser.
std::optional<std::vector<std::string>> to_model_orthography(
    std::span<const std::string> candidates, bool kana_only);

// The same with a given analyser (null: not ready).
std::optional<std::vector<std::string>> to_model_orthography(
    std::span<const std::string> candidates, bool kana_only,
    const tessoru_lang_ja::JapaneseProvider* analyser);

}  // namespace tessoru_score_jp
