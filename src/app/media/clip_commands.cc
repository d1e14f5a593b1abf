#include "app/media/clip_commands.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "app/state/app_state.h"
#include "app/state/open_doc.h"
#include "base/unicode.h"
#include "core/clock.h"
#include "core/corpus.h"
#include "media/media_server.h"
#include "store/sqlite_store.h"

namespace tessoru {
namespace {

namespace u = tessoru_base::unicode;
using tessoru_core::corpus::ClipSource;
using tessoru_core::corpus::MediaAnchor;
using tessoru_core::lang::lang_from_code;

constexpr std::uint64_t kWordClipsMax = 20;

// A path as the page shows it: bytes that are not UTF-8 read as U+FFFD.
std::string shown(const std::filesystem::path& path) {
  return u::to_utf8(u::code_points(path.string()));
}

std::int64_t store_limit(std::uint64_t limit) {
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(limit, std::numeric_limits<std::int64_t>::max()));
}

std::optional<std::int64_t> save(AppState& state, std::string_view text, std::string_view lang,
                                 std::string_view origin,
                                 const std::optional<MediaAnchor>& anchor) {
  if (!state.store) return std::nullopt;
  return state.store->save_clip_at(text, lang_from_code(lang), origin, today_day(), anchor);
}

bool is_hiragana(char32_t c) {
  return c >= 0x3041 && c <= 0x3093;
}

bool is_ideograph(char32_t c) {
  return c >= 0x4E00 && c <= 0x9FFF;
}

}  // namespace

std::optional<std::int64_t> add_clip(AppState& state, std::string_view text, std::string_view lang,
                                     std::string_view origin) {
  return save(state, text, lang, origin, std::nullopt);
}

std::optional<std::int64_t> video_add_clip(AppState& state, std::string_view text,
                                           std::uint32_t at_ms, std::string_view title,
                                           std::string_view lang) {
  // The slot is locked only while the path is copied; the store is called after.
  const auto path = state.media.with_or(
      std::optional<std::string>{},
      [](const std::shared_ptr<media::MediaServer>& server) -> std::optional<std::string> {
        if (!server) return std::nullopt;
        return shown(server->path());
      });
  if (!path) return std::nullopt;
  return save(state, text, lang, fmt::format("视频:{}", title),
              MediaAnchor{*path, at_ms, std::nullopt});
}

std::optional<std::int64_t> doc_add_clip(AppState& state, std::string_view text,
                                         std::uint32_t char_at, std::string_view lang) {
  const auto doc = state.doc.with_or(
      std::optional<OpenDoc>{}, [](const std::shared_ptr<OpenDoc>& open) -> std::optional<OpenDoc> {
        if (!open) return std::nullopt;
        return *open;
      });
  if (!doc) return std::nullopt;
  return save(state, text, lang, fmt::format("文档:{}", doc->name),
              MediaAnchor{shown(doc->path), 0, char_at});
}

std::vector<WordClipDto> clips_with(AppState& state, std::string_view lemma, std::string_view lang,
                                    std::uint64_t limit) {
  std::vector<WordClipDto> out;
  if (!state.store) return out;
  auto terms = clip_search_terms(lemma);
  // The stem begins the word, so a sentence holding the word holds the stem: one scan for it.
  if (terms.size() == 2) terms.erase(terms.begin());
  for (ClipSource& c : state.store->clips_containing(lang_from_code(lang), terms,
                                                     store_limit(std::min(limit, kWordClipsMax)))) {
    out.push_back(WordClipDto{c.id, std::move(c.text), std::move(c.origin), c.source.has_value()});
  }
  return out;
}

std::optional<ClipMediaDto> clip_media(AppState& state, std::int64_t id) {
  if (!state.store) return std::nullopt;
  auto clip = state.store->clip(id);
  if (!clip || !clip->source) return std::nullopt;
  const MediaAnchor& source = *clip->source;
  std::error_code ec;
  ClipMediaDto dto;
  dto.path = source.media_path;
  dto.at_ms = source.is_document() ? 0 : source.media_at_ms;
  dto.doc_char = source.doc_char;
  dto.exists = std::filesystem::is_regular_file(source.media_path, ec);
  dto.text = std::move(clip->text);
  dto.origin = std::move(clip->origin);
  return dto;
}

std::vector<ClipDto> recent_clips(AppState& state, std::string_view lang, std::uint64_t limit) {
  std::vector<ClipDto> out;
  if (!state.store) return out;
  for (ClipSource& c : state.store->recent(lang_from_code(lang), store_limit(limit))) {
    out.push_back(ClipDto{c.id, std::move(c.text), std::move(c.origin), c.created_day});
  }
  return out;
}

std::vector<std::string> clip_search_terms(std::string_view lemma) {
  const std::string term(u::trim(lemma));
  const std::u32string chars = u::code_points(term);
  std::size_t head = chars.size();
  while (head > 0 && is_hiragana(chars[head - 1])) --head;
  const std::size_t run = chars.size() - head;
  const bool kanji_head =
      std::any_of(chars.begin(), chars.begin() + static_cast<std::ptrdiff_t>(head), is_ideograph);
  std::vector<std::string> terms{term};
  if (run > 0 && kanji_head) {
    terms.push_back(u::to_utf8(std::u32string_view(chars).substr(0, run == 1 ? head : head + 1)));
  }
  return terms;
}

namespace clip_commands {

Outcome add_clip(Invocation& inv) {
  return answer(tessoru::add_clip(inv.state(), inv.get<std::string>("text"),
                                  inv.get<std::string>("lang"), inv.get<std::string>("origin")));
}

Outcome video_add_clip(Invocation& inv) {
  return answer(tessoru::video_add_clip(
      inv.state(), inv.get<std::string>("text"), inv.get<std::uint32_t>("atMs"),
      inv.get<std::string>("title"), inv.get<std::string>("lang")));
}

Outcome doc_add_clip(Invocation& inv) {
  return answer(tessoru::doc_add_clip(inv.state(), inv.get<std::string>("text"),
                                      inv.get<std::uint32_t>("charAt"),
                                      inv.get<std::string>("lang")));
}

Outcome clips_with(Invocation& inv) {
  return answer(tessoru::clips_with(inv.state(), inv.get<std::string>("lemma"),
                                    inv.get<std::string>("lang"), inv.get<std::uint64_t>("limit")));
}

Outcome clip_media(Invocation& inv) {
  return answer(tessoru::clip_media(inv.state(), inv.get<std::int64_t>("id")));
}

Outcome recent_clips(Invocation& inv) {
  return answer(tessoru::recent_clips(inv.state(), inv.get<std::string>("lang"),
                                      inv.get<std::uint64_t>("limit")));
}

}  // namespace clip_commands

}  // namespace tessoru
