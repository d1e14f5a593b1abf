#pragma once
// Saved sentences (clips) with the position in the video or document they came from, and the store
// interface through which the learning core saves and lists them.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang_code.h"

namespace tessoru_core::corpus {

using lang::Lang;

// Where a saved sentence came from: with `doc_char` a document position, without one a video
// position at `media_at_ms`.
struct MediaAnchor {
  std::string media_path{};
  std::uint32_t media_at_ms = 0;
  std::optional<std::uint32_t> doc_char{};

  bool is_document() const { return doc_char.has_value(); }
  friend bool operator==(const MediaAnchor&, const MediaAnchor&) = default;
};

// One saved sentence as the store answers it.
struct ClipSource {
  std::int64_t id = 0;
  std::string text{};
  Lang lang = Lang::ja;
  std::string origin{};  // free label: "视频:…", "文档:…", "sync", …
  std::int64_t created_day = 0;
  std::optional<MediaAnchor> source{};  // absent for a sentence that came from no file

  friend bool operator==(const ClipSource&, const ClipSource&) = default;
};

// How the learning core saves and lists sentences; bound statically (the SQLite store satisfies
// it).
template <class S>
concept CorpusStore = requires(S& store, std::string_view text, Lang lang, std::string_view origin,
                               std::int64_t day, const std::optional<MediaAnchor>& anchor,
                               std::int64_t limit) {
  {
    store.save_clip_at(text, lang, origin, day, anchor)
    } -> std::same_as<std::optional<std::int64_t>>;
  { store.recent(lang, limit) } -> std::same_as<std::vector<ClipSource>>;
};

}  // namespace tessoru_core::corpus
