/*
 * Carries a transcription or a refinement from its job to the closing event, on the calling
 * thread. Both runs go the same way: open the models, decode the audio track to samples, run the
 * recogniser and report progress through events. The first step that fails ends the run with an
 * error event. Only the transcription stores a result; the refinement hands its cues to the page
 * as they are found.
 */
#include "app/transcribe/asr_runs.h"

#include <cstdio>
#include <optional>
#include <string>

#include "app/router/events.h"
#include "app/state/log.h"
#include "app/state/soft.h"
#include "app/transcribe/asr_cache_doc.h"
#include "app/transcribe/asr_cues.h"
#include "app/transcribe/asr_models.h"
#include "app/transcribe/continuation.h"
#include "app/transcribe/media_key.h"
#include "asr-jp/decode.h"
#include "asr-jp/transcribe.h"
#include "assets/ensure.h"
#include "assets/paths.h"
#include "lang-ja/shared.h"
#include "store/sqlite_store.h"

namespace tessoru {
namespace {

namespace asr = tessoru_asr_jp;
namespace payload = event_payload;

using Samples = std::vector<float>;

std::expected<Samples, std::string> decode_track(const std::filesystem::path& path) {
  return soft([&] { return asr::decode::decode_to_16k_mono(path); });
}

// Holds the job for one run. The callbacks given to the downloader and the recogniser capture
// `this`, so they must not be kept beyond run().
class TranscriptionRun {
 public:
  explicit TranscriptionRun(TranscriptionJob job) : job_(std::move(job)) {}

  void run() {
    // The key of the file as it is now: a file still being written must not leave its partial
    // draft under the key of the finished file.
    const auto key = asr_media_key(job_.path);
    emit(payload::asr_model_start());
    auto source = tessoru_assets::ensure_one(
        "asr-jp", job_.data_root, [this](const tessoru_assets::Progress& p) {
          emit(payload::asr_model_download(p.received, p.total));
        });
    if (!source) return fail_model(source.error());
    auto models = soft([&] { return open_models(*source); });
    if (!models) return fail("听写模型没能就位:" + models.error());
    if (!models->denoiser) std::fprintf(stderr, "%s\n", kNoDenoiserLine.data());

    emit(payload::asr_decode());
    auto samples = decode_track(job_.path);
    if (!samples) {
      log_line("[asr] 解音轨失败:{}", samples.error());
      return fail(samples.error());
    }
    // The length is known only after decoding. A recording of exactly the threshold still counts
    // as short. The result picks the recognition mode and is also what the cache and the closing
    // event report as quick.
    const bool long_video = samples->size() > payload::kLongRecordingSamples;
    if (auto notice = payload::asr_run_start(samples->size(), models->denoiser.has_value())) {
      emit(*notice);
    }
    auto utterances = recognise(*models, *samples, long_video);
    if (!utterances) return fail(utterances.error());
    // Clearing alone would keep the capacity, hence the shrink request. One hour at 16 kHz is 57.6
    // million floats, about 230 MB, which the remaining steps do not need.
    samples->clear();
    samples->shrink_to_fit();

    // Without the shared provider the cues stay unmerged. Merging comes before saving so that
    // cache and closing event hold the same cues; partial events went out earlier with the cues
    // still unjoined.
    if (const auto* ja = tessoru_lang_ja::shared()) {
      *utterances = merge_continuation_cues(std::move(*utterances), *ja);
    }
    // An empty result is not cached, and a missing key or store only skips the saving: the closing
    // event is sent all the same. The document is marked as not refined, since refinement is a
    // separate run.
    if (key && !utterances->empty() && job_.store) {
      const AsrCacheDoc doc{cache_cues(*utterances), long_video, false};
      job_.store->asr_cache_put(*key, write_asr_cache_doc(doc));
    }
    // Released after the draft is stored, so a transcription admitted next cannot have its own
    // draft overwritten by this one.
    job_.claim.release();
    emit(payload::asr_done(payload_cues(*utterances), long_video));
  }

 private:
  // Long recordings take the quick mode, which uses no denoiser but sends each region's cues as
  // partial events. Short ones are transcribed with the denoiser, whose pointer may be null, and
  // show only progress until the end.
  std::expected<asr::Utterances, std::string> recognise(AsrModels& models, const Samples& samples,
                                                        bool long_video) {
    const asr::ProgressFn progress = [this](std::string_view label, std::uint64_t done,
                                            std::uint64_t total) {
      emit(payload::asr_run_step(label, done, total));
    };
    return soft([&]() -> std::expected<asr::Utterances, std::string> {
      if (long_video) {
        return asr::transcribe_quick(models.transducer, samples, progress,
                                     [this](const asr::Utterances& region) {
                                       emit(payload::asr_partial(payload_cues(region)));
                                     });
      }
      return asr::transcribe_denoised(models.transducer, models.enhancer(), samples, progress);
    });
  }

  void emit(const nlohmann::json& body) { job_.emit(kEventAsrProgress, body); }

  void fail(const std::string& message) {
    job_.claim.release();
    emit(payload::asr_error(message));
  }

  // The model is not on this machine and could not be fetched: the event also names the folder
  // where its files can be put by hand, for the page to tell the learner.
  void fail_model(const std::string& error) {
    // Does the work of fail() itself because the folder has to be added to the body before it is
    // sent.
    job_.claim.release();
    auto body = payload::asr_error("听写模型没能就位:" + error);
    body["model_dir"] = tessoru_assets::resolve(job_.data_root).asr.string();
    emit(body);
  }

  TranscriptionJob job_;
};

class RefinementRun {
 public:
  explicit RefinementRun(RefinementJob job) : job_(std::move(job)) {}

  // The found cues leave only through the per-tile events: the closing event carries just their
  // number and nothing is written to the store, so a page that ignores the tiles loses them.
  void run() {
    auto models = soft([&] { return open_asr_models(job_.data_root); });
    if (!models) return fail(models.error());
    auto samples = decode_track(job_.path);
    if (!samples) {
      log_line("[asr] 补漏解音轨失败:{}", samples.error());
      return fail(samples.error());
    }
    const asr::Utterances cues = utterances_of(job_.cues);
    auto added = soft([&]() -> std::expected<asr::Utterances, std::string> {
      return asr::refine_gaps(
          models->transducer, models->enhancer(), *samples, cues, job_.from_ms,
          [this](std::uint64_t done, std::uint64_t total) {
            emit(payload::refine_run(done, total));
          },
          [this](const asr::Utterances& tile) { emit(payload::refine_cues(payload_cues(tile))); });
    });
    if (!added) return fail(added.error());
    job_.claim.release();
    emit(payload::refine_done(added->size()));
  }

 private:
  void emit(const nlohmann::json& body) { job_.emit(kEventAsrRefine, body); }

  void fail(const std::string& message) {
    job_.claim.release();
    emit(payload::refine_error(message));
  }

  RefinementJob job_;
};

}  // namespace

// The job moves into a temporary that lives until run() returns. Should an exception unwind the
// run before a closing event, destroying the temporary drops the claim and clears the flag.
void run_transcription(TranscriptionJob job) {
  TranscriptionRun(std::move(job)).run();
}

void run_refinement(RefinementJob job) {
  RefinementRun(std::move(job)).run();
}

}  // namespace tessoru
