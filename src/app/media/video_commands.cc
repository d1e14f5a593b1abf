#include "app/media/video_commands.h"

#include <fmt/format.h>

#include <utility>

#include "app/state/app_state.h"
#include "app/transcribe/asr_cache_doc.h"
#include "app/transcribe/media_key.h"
#include "app/window/window_shell.h"
#include "base/unicode.h"
#include "media/cues.h"
#include "media/decode_text.h"
#include "media/media_server.h"
#include "media/read_file.h"
#include "media/subtitle_find.h"
#include "shell/dialogs.h"
#include "store/sqlite_store.h"

namespace tessoru {
namespace {

namespace fs = std::filesystem;
namespace u = tessoru_base::unicode;

constexpr std::string_view kNoSubtitle =
    "旁边没找到字幕文件(.srt / .vtt / .ass)。把字幕拖进来,或者放到视频同一个目录、用同样的文件名。";
constexpr std::string_view kNoCues = "字幕文件解析不出条目 —— 可能不是支持的格式,或者内容是空的。";

std::optional<std::string> utf8_or_nothing(const std::string& text) {
  if (text.empty() || !u::is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::string title_of(const fs::path& path) {
  return utf8_or_nothing(path.stem().string()).value_or("视频");
}

std::string native_language(AppState& state) {
  if (state.store) {
    const auto pref = state.store->get_pref("native_lang");
    if (pref && (*pref == "zh" || *pref == "en" || *pref == "vi")) return *pref;
  }
  return "zh";
}

// The earlier machine transcription of the file, when one is cached and has cues.
std::optional<AsrCacheDoc> cached_transcription(AppState& state, const fs::path& path) {
  if (!state.store) return std::nullopt;
  const auto key = asr_media_key(path);
  if (!key) return std::nullopt;
  const auto text = state.store->asr_cache_get(*key);
  if (!text) return std::nullopt;
  auto doc = read_asr_cache_doc(*text);
  if (!doc || doc->cues.empty()) return std::nullopt;
  return std::move(*doc);
}

void fill_draft(VideoOpenDto& dto, AsrCacheDoc doc) {
  for (std::size_t i = 0; i < doc.cues.size(); ++i) {
    AsrCacheCue& c = doc.cues[i];
    if (c.confirmed) dto.confirmed.push_back(i);
    dto.cues.push_back(CueDto{c.start_ms, c.end_ms, std::move(c.text), std::nullopt,
                              std::move(c.char_ms), std::nullopt});
  }
  dto.note =
      dto.confirmed.empty()
          ? fmt::format("机器听写草稿 · 共 {} 句 —— 要收藏哪句,先由你核对哪句", dto.cues.size())
          : fmt::format("机器听写草稿 · 你核对过 {} 句(共 {} 句)", dto.confirmed.size(),
                        dto.cues.size());
  dto.draft = true;
  dto.quick = doc.quick;
  dto.refined = doc.refined;
}

// The translation file in the learner's language beside the video, decoded; nothing when there is
// none or it cannot be read.
std::optional<std::string> translation_text(AppState& state, const fs::path& video) {
  const auto found = media::find_translation(video, native_language(state));
  if (!found) return std::nullopt;
  auto bytes = media::read_file(*found);
  if (!bytes) return std::nullopt;
  return media::decode_text(*bytes);
}

void fill_cues(VideoOpenDto& dto, AppState& state, const fs::path& video,
               const fs::path& subtitle) {
  auto bytes = media::read_file(subtitle);
  if (!bytes) {
    dto.note = fmt::format("读字幕失败:{}", media::read_file_error_text(subtitle, bytes.error()));
    return;
  }
  dto.subtitle = utf8_or_nothing(subtitle.filename().string());
  const std::string text = media::decode_text(*bytes);
  for (auto& c : media::cues_for(text, translation_text(state, video))) {
    dto.cues.push_back(CueDto{c.cue.start_ms, c.cue.end_ms, std::move(c.cue.text),
                              std::move(c.cue.speaker), std::nullopt, std::move(c.tr)});
  }
  if (dto.cues.empty()) dto.note = std::string(kNoCues);
}

// The native open dialog; without the desktop shell (the command driver) TESSORU_TEST_DIALOG
// answers, and no answer at all is a cancel.
std::vector<fs::path> ask_media_files(AppHandle& app, const std::string& label,
                                      const std::vector<std::string>& exts) {
  std::optional<std::vector<fs::path>> chosen;
  if (auto* shell = dynamic_cast<ShellApp*>(&app)) {
    tessoru_shell::DialogOptions options;
    options.multiple = true;
    options.filters.push_back(tessoru_shell::FileFilter{label, exts});
    chosen = tessoru_shell::open_dialog(shell->shell(), options);
  } else {
    chosen = tessoru_shell::test_dialog_answer();
  }
  return chosen.value_or(std::vector<fs::path>{});
}

}  // namespace

std::expected<VideoOpenDto, std::string> open_video(AppState& state, const fs::path& path,
                                                    const std::optional<std::string>& subtitle) {
  // The server starts before the slot is locked; the one it replaces stops once it is dropped.
  auto started = media::MediaServer::start(path);
  if (!started) return std::unexpected(started.error());
  auto server = std::make_shared<media::MediaServer>(std::move(*started));

  VideoOpenDto dto;
  dto.url = server->url();
  dto.title = title_of(path);
  auto previous = state.media.with(
      [&](std::shared_ptr<media::MediaServer>& slot) { return std::exchange(slot, server); });
  previous.reset();

  std::optional<fs::path> source;
  if (subtitle) source = fs::path(*subtitle);
  if (!source) source = media::find_subtitle(path);
  if (!source) {
    if (auto draft = cached_transcription(state, path)) {
      fill_draft(dto, std::move(*draft));
    } else {
      dto.note = std::string(kNoSubtitle);
    }
    return dto;
  }
  fill_cues(dto, state, path, *source);
  return dto;
}

void close_video(AppState& state) {
  auto previous = state.media.with(
      [](std::shared_ptr<media::MediaServer>& slot) { return std::exchange(slot, nullptr); });
}

namespace video_commands {

Outcome video_open(Invocation& inv) {
  return answer(
      open_video(inv.state(), inv.get<std::string>("path"), inv.opt<std::string>("subtitle")));
}

Outcome video_close(Invocation& inv) {
  close_video(inv.state());
  return answer_null();
}

Outcome pick_media_files(Invocation& inv) {
  AppHandle& app = inv.app();
  const std::string& label = inv.get<std::string>("label");
  const auto& exts = inv.get<std::vector<std::string>>("exts");
  auto chosen = inv.blocking([&] { return ask_media_files(app, label, exts); });
  if (!chosen) return fail(chosen.error());
  std::vector<std::string> paths;
  paths.reserve(chosen->size());
  for (const auto& p : *chosen) paths.push_back(u::to_utf8(u::code_points(p.string())));
  return answer(paths);
}

}  // namespace video_commands

}  // namespace tessoru
