#pragma once
// Saved sentences (clips) with where they came from: a subtitle line of the open video, a
// sentence of the open document, or any text with a free origin label; and the look-ups the page
// makes of them. Each answers its placeholder (null, an empty list) without a store.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/router/invoke.h"
#include "app/router/records.h"

namespace tessoru {

struct AppState;

// `lang` "en" saves and searches English sentences, any other code Japanese ones.
std::optional<std::int64_t> add_clip(AppState& state, std::string_view text, std::string_view lang,
                                     std::string_view origin);
// Null when no video is open; the source is the open file's canonical path at `at_ms`.
std::optional<std::int64_t> video_add_clip(AppState& state, std::string_view text,
                                           std::uint32_t at_ms, std::string_view title,
                                           std::string_view lang);
// Null when no document is open; the source is its path at character `char_at`.
std::optional<std::int64_t> doc_add_clip(AppState& state, std::string_view text,
                                         std::uint32_t char_at, std::string_view lang);
// The newest sentences holding the word or its stem, at most min(limit, 20).
std::vector<WordClipDto> clips_with(AppState& state, std::string_view lemma, std::string_view lang,
                                    std::uint64_t limit);
// Where a sentence came from; null for an unknown id or a sentence without a source.
std::optional<ClipMediaDto> clip_media(AppState& state, std::int64_t id);
std::vector<ClipDto> recent_clips(AppState& state, std::string_view lang, std::uint64_t limit);

// The texts a saved sentence is searched for when it should show a word: the word itself, and for
// a conjugating word written with a kanji its stem (食べる → 食べ, 見る → 見, 美しい → 美し).
std::vector<std::string> clip_search_terms(std::string_view lemma);

namespace clip_commands {
Outcome add_clip(Invocation& inv);
Outcome video_add_clip(Invocation& inv);
Outcome doc_add_clip(Invocation& inv);
Outcome clips_with(Invocation& inv);
Outcome clip_media(Invocation& inv);
Outcome recent_clips(Invocation& inv);
}  // namespace clip_commands

}  // namespace tessoru
