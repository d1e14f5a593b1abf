#pragma once
// The bodies of the two transcription threads: a whole video transcribed ("asr-progress"), and
// the gaps of a draft listened to again ("asr-refine"). Each owns the run's claim and clears the
// running flag before the event that ends the run, so a page acting on that event is admitted.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/router/records.h"
#include "app/transcribe/run_claim.h"

namespace tessoru_store {
class SqliteStore;
}

namespace tessoru {

using AsrEmit = std::function<void(std::string_view event, const nlohmann::json& payload)>;

struct TranscriptionJob {
  RunClaim claim;
  std::filesystem::path data_root;
  std::filesystem::path path;
  std::shared_ptr<tessoru_store::SqliteStore> store;  // null without a store
  AsrEmit emit;
};

struct RefinementJob {
  RunClaim claim;
  std::filesystem::path data_root;
  std::filesystem::path path;
  std::vector<AsrCacheCue> cues;
  std::uint32_t from_ms = 0;
  AsrEmit emit;
};

void run_transcription(TranscriptionJob job);
void run_refinement(RefinementJob job);

}  // namespace tessoru
