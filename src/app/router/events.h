#pragma once
// Back-end events: a name and one JSON payload, broadcast to every page.
//
// The shell installs a sink that queues each event to every window; the command driver installs
// one that appends the events to a file. Emitting never blocks on the application's own locks and
// never throws; an event emitted while no sink is installed, or with an invalid name, is dropped.
//
// Payload objects are nlohmann::json values: their keys come out in alphabetical order, which is
// what the page is sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/ipc.h"

namespace tessoru {

// Event names of the back end.
inline constexpr std::string_view kEventAssetsProgress = "assets-progress";
inline constexpr std::string_view kEventAssetsReady = "assets-ready";
inline constexpr std::string_view kEventSelection = "selection";
inline constexpr std::string_view kEventUpdateProgress = "update-progress";
inline constexpr std::string_view kEventAsrProgress = "asr-progress";
inline constexpr std::string_view kEventAsrRefine = "asr-refine";
inline constexpr std::string_view kEventCapturePermission = "capture-permission";

// Letters, digits, '-', '/', ':' and '_', at least one character.
bool is_valid_event_name(std::string_view name);

// Installs the sink that receives every event (an empty function removes it). Safe to call from
// any thread; events already being delivered finish with the old sink.
void install_event_sink(tessoru_base::ipc::EventSink sink);

// Emits an event. Answers false, and drops it, when the name is not valid or no sink is installed.
bool emit(std::string_view name, const nlohmann::json& payload);
// Emits an event whose payload is already JSON text.
bool emit_json(std::string_view name, std::string_view payload_json);

// Payload builders. Every object payload comes out with its keys sorted.
namespace event_payload {

// One recognised line as the transcription events carry it.
struct TranscribedCue {
  std::uint32_t start_ms = 0;
  std::uint32_t end_ms = 0;
  std::string text;
  std::vector<std::uint32_t> char_ms;
};

// {char_ms, end_ms, speaker: null, start_ms, text}
nlohmann::json cue(const TranscribedCue& c);
nlohmann::json cues(const std::vector<TranscribedCue>& list);

// "assets-progress": {id, phase, received, total}; phase is "download", "verify", "extract",
// "done" or "error".
nlohmann::json assets_progress(std::string_view id, std::string_view phase, std::uint64_t received,
                               std::uint64_t total);

// "update-progress": {received, total}; total is null when the server sent no length.
nlohmann::json update_progress(std::uint64_t received, std::optional<std::uint64_t> total);

// "asr-progress" payloads, in the order a transcription sends them.
nlohmann::json asr_stage(std::string_view phase, std::string_view message, std::uint64_t done,
                         std::uint64_t total);
nlohmann::json asr_model_start();  // "准备听写模型…"
nlohmann::json asr_model_download(std::uint64_t received, std::uint64_t size);  // percent
nlohmann::json asr_decode();                                                    // "读音轨…"
// Recordings above this many 16 kHz samples (8 minutes) get the quick pass first.
inline constexpr std::uint64_t kLongRecordingSamples = 7'679'999;
// The "run" notice when the recogniser starts: the long-video notice, the denoising notice for a
// shorter recording with a denoiser, nothing otherwise.
std::optional<nlohmann::json> asr_run_start(std::uint64_t samples, bool has_denoiser);
// One progress step of a stage ("听写", "快速听写", "复查补漏", "核对句首").
nlohmann::json asr_run_step(std::string_view stage, std::uint64_t done, std::uint64_t total);
nlohmann::json asr_partial(const std::vector<TranscribedCue>& batch);
nlohmann::json asr_done(const std::vector<TranscribedCue>& all, bool quick);
nlohmann::json asr_error(std::string_view message);

// "asr-refine" payloads.
nlohmann::json refine_run(std::uint64_t done, std::uint64_t total);
nlohmann::json refine_cues(const std::vector<TranscribedCue>& refined);
nlohmann::json refine_done(std::uint64_t added);
nlohmann::json refine_error(std::string_view message);

}  // namespace event_payload

}  // namespace tessoru
