#include "app/transcribe/asr_commands.h"

#include <atomic>
#include <utility>

#include "app/router/command_context.h"
#include "app/state/app_state.h"
#include "app/transcribe/asr_cache_doc.h"
#include "app/transcribe/asr_runs.h"
#include "app/transcribe/media_key.h"
#include "assets/paths.h"
#include "base/json_writer.h"
#include "base/threads.h"
#include "store/sqlite_store.h"

namespace tessoru::asr_commands {
namespace {

constexpr const char* kAlreadyListening = "已经在听了";

// Events go to every page through the application; the application outlives every run.
AsrEmit emitter(AppHandle& app) {
  return [app = &app](std::string_view event, const nlohmann::json& payload) {
    tessoru_base::json::Writer w;
    w.dom(payload);
    app->emit(event, w.str());
  };
}

// A transcription's events name the media file of their run (the path as the page sent it), so
// a page that opened another video meanwhile can tell they are not its own.
AsrEmit tagged_with_path(AsrEmit emit, std::string path) {
  return [emit = std::move(emit), path = std::move(path)](std::string_view event,
                                                          const nlohmann::json& payload) {
    nlohmann::json tagged = payload;
    if (tagged.is_object()) tagged["path"] = path;
    emit(event, tagged);
  };
}

// Starts the run's thread, detached. Should it not start, the claim inside the dropped job
// clears the flag.
template <class Job>
Outcome start(std::string name, Job job, void (*body)(Job), std::string_view failure) {
  auto thread = tessoru_base::spawn_thread(
      std::move(name), [job = std::move(job), body]() mutable { body(std::move(job)); });
  if (!thread) return fail(std::string(failure) + thread.error());
  thread->detach();
  return answer_null();
}

}  // namespace

Outcome video_transcribe(Invocation& inv) {
  AppState& state = inv.state();
  auto claim = RunClaim::take(state.asr_running);
  if (!claim) return fail(kAlreadyListening);
  auto path = inv.get<std::string>("path");
  TranscriptionJob job{std::move(*claim), state.data_root, path, state.store,
                       tagged_with_path(emitter(inv.app()), path)};
  return start("tessoru-asr", std::move(job), &run_transcription, "起听写线程失败: ");
}

Outcome video_refine(Invocation& inv) {
  AppState& state = inv.state();
  auto claim = RunClaim::take(state.asr_running);
  if (!claim) return fail(kAlreadyListening);
  RefinementJob job{std::move(*claim),
                    state.data_root,
                    inv.get<std::string>("path"),
                    inv.get<std::vector<AsrCacheCue>>("cues"),
                    inv.get<std::uint32_t>("fromMs"),
                    emitter(inv.app())};
  return start("tessoru-asr-refine", std::move(job), &run_refinement, "起补漏线程失败: ");
}

Outcome asr_save_state(Invocation& inv) {
  const AppState& state = inv.state();
  const auto key = asr_media_key(inv.get<std::string>("path"));
  if (!state.store || !key) return answer(false);
  const AsrCacheDoc doc{inv.get<std::vector<AsrCacheCue>>("cues"), inv.get<bool>("quick"),
                        inv.get<bool>("refined")};
  return answer(state.store->asr_cache_put(*key, write_asr_cache_doc(doc)));
}

Outcome asr_state(Invocation& inv) {
  const auto& flag = inv.state().asr_running;
  return answer(flag && flag->load());
}

Outcome asr_model_ready(Invocation& inv) {
  return answer(tessoru_assets::model_source("asr-jp", inv.state().data_root).has_value());
}

}  // namespace tessoru::asr_commands
