/*
 * Builds event payloads as JSON and delivers events to one process-wide sink. emit turns a payload
 * into text and passes it to emit_json, which calls the sink. The sink sits in an atomic shared
 * pointer, so it can be replaced while other threads emit. With no sink installed, events are
 * dropped and the answer is false.
 */
#include "app/router/events.h"

#include <atomic>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "base/json_writer.h"

namespace tessoru {

namespace {

using Sink = tessoru_base::ipc::EventSink;

// A function-local static is created on first use, so the slot is ready even for calls made during
// static initialisation.
std::atomic<std::shared_ptr<const Sink>>& sink_slot() {
  static std::atomic<std::shared_ptr<const Sink>> slot;
  return slot;
}

// Plain ASCII ranges, independent of locale: "a:b" passes, while "a.b", spaces and non-ASCII bytes
// fail.
bool name_char_ok(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '/' || c == ':' || c == '_';
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!name_char_ok(c)) return false;
  }
  return true;
}

void install_event_sink(Sink sink) {
  std::shared_ptr<const Sink> next;
  // An empty sink stores null, which turns delivery off.
  if (sink) next = std::make_shared<const Sink>(std::move(sink));
  sink_slot().store(std::move(next));
}

bool emit_json(std::string_view name, std::string_view payload_json) {
  if (!is_valid_event_name(name)) return false;
  // This copy keeps the sink alive during the call even if another thread replaces it, so an old
  // sink may still be running after install_event_sink returns.
  auto sink = sink_slot().load();
  if (!sink) return false;
  try {
    (*sink)(name, payload_json);
  } catch (...) {
    // A failing transport drops the event; emitters never see it.
    return false;
  }
  return true;
}

bool emit(std::string_view name, const nlohmann::json& payload) {
  // emit_json checks the name again; testing here avoids serialising a payload that would be
  // dropped.
  if (!is_valid_event_name(name)) return false;
  tessoru_base::json::Writer w;
  w.dom(payload);
  return emit_json(name, w.str());
}

namespace event_payload {

using nlohmann::json;

json cue(const TranscribedCue& c) {
  return json{{"char_ms", c.char_ms},
              {"end_ms", c.end_ms},
              {"speaker", nullptr},
              {"start_ms", c.start_ms},
              {"text", c.text}};
}

json cues(const std::vector<TranscribedCue>& list) {
  json out = json::array();
  for (const auto& c : list) out.push_back(cue(c));
  return out;
}

json assets_progress(std::string_view id, std::string_view phase, std::uint64_t received,
                     std::uint64_t total) {
  return json{{"id", id}, {"phase", phase}, {"received", received}, {"total", total}};
}

json update_progress(std::uint64_t received, std::optional<std::uint64_t> total) {
  json out{{"received", received}, {"total", nullptr}};
  // An unknown total stays as an explicit null, so the key is present either way.
  if (total) out["total"] = *total;
  return out;
}

json asr_stage(std::string_view phase, std::string_view message, std::uint64_t done,
               std::uint64_t total) {
  return json{{"done", done}, {"message", message}, {"phase", phase}, {"total", total}};
}

json asr_model_start() {
  return asr_stage("model", "准备听写模型…", 0, 0);
}

json asr_model_download(std::uint64_t received, std::uint64_t size) {
  // The product is taken in 128 bits because received * 100 could overflow 64. Division rounds
  // down, so 2 of 3 gives 66, and a size of 0 gives 0 instead of dividing by zero.
  std::uint64_t percent =
      size == 0 ? 0
                : static_cast<std::uint64_t>(static_cast<unsigned __int128>(received) * 100 / size);
  return asr_stage("model", fmt::format("下载听写模型 {}%", percent), percent, 100);
}

json asr_decode() {
  return asr_stage("decode", "读音轨…", 0, 0);
}

std::optional<json> asr_run_start(std::uint64_t samples, bool has_denoiser) {
  // Length is tested first, so a long recording gets this text even with a denoiser. Exactly
  // kLongRecordingSamples does not count as long.
  if (samples > kLongRecordingSamples) return asr_stage("run", "长视频 · 快速听写中…", 0, 0);
  if (has_denoiser) return asr_stage("run", "降噪中…", 0, 0);
  return std::nullopt;
}

json asr_run_step(std::string_view stage, std::uint64_t done, std::uint64_t total) {
  return asr_stage("run", fmt::format("{}中 {}/{}", stage, done, total), done, total);
}

json asr_partial(const std::vector<TranscribedCue>& batch) {
  return json{{"cues", cues(batch)}, {"phase", "partial"}, {"quick", true}};
}

json asr_done(const std::vector<TranscribedCue>& all, bool quick) {
  // Both `done` and `total` carry the cue count, so the final event reads as complete.
  const std::uint64_t n = all.size();
  return json{{"cues", cues(all)}, {"done", n},      {"message", ""},
              {"phase", "done"},   {"quick", quick}, {"total", n}};
}

json asr_error(std::string_view message) {
  return asr_stage("error", message, 0, 0);
}

json refine_run(std::uint64_t done, std::uint64_t total) {
  return json{{"done", done}, {"phase", "run"}, {"total", total}};
}

json refine_cues(const std::vector<TranscribedCue>& refined) {
  return json{{"cues", cues(refined)}, {"phase", "cues"}};
}

json refine_done(std::uint64_t added) {
  return json{{"added", added}, {"phase", "done"}};
}

json refine_error(std::string_view message) {
  return json{{"message", message}, {"phase", "error"}};
}

}  // namespace event_payload

}  // namespace tessoru
