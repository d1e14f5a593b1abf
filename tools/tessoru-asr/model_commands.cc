// recognise, denoise, transcribe and refine: the recogniser and denoiser of an asset folder.

#include "commands.h"
#include "cue_input.h"
#include "tool_io.h"

#include "asr-jp/decode.h"
#include "asr-jp/denoise.h"
#include "asr-jp/transcribe.h"
#include "asr-jp/transducer.h"
#include "base/json_writer.h"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>

namespace tessoru_asr_tool {
namespace {

namespace fs = std::filesystem;
namespace asr = tessoru_asr_jp;

void print_utterances(const asr::Utterances& list) {
  for (const auto& u : list) std::printf("%s\n", tessoru_base::json::to_json(u).c_str());
}

// The denoiser of the folder when it holds one; a load failure is noted and transcription goes
// on without it.
std::optional<asr::denoise::Gtcrn> folder_denoiser(const fs::path& dir) {
  // A folder without the model file is an ordinary case and passes silently; only a file that is
  // there but fails to load is noted.
  if (!fs::exists(dir / asr::denoise::kModelFile)) return std::nullopt;
  auto loaded = asr::denoise::Gtcrn::load(dir);
  if (!loaded) {
    note("denoiser: " + loaded.error());
    return std::nullopt;
  }
  // *loaded is an lvalue, so without the explicit move the return would ask for a copy of the
  // model.
  return std::move(*loaded);
}

}  // namespace

int recognise_command(Args args) {
  const auto o = parse_options(args, {"--model"}, {});
  // value() answers null for a flag that was not given, so these tests must come before the
  // pointers are dereferenced below. The same pattern guards the other commands here.
  if (!o || !o->value("--model") || o->positional.size() != 1) return kUsage;
  // The model is loaded before the audio is decoded, so a bad folder is reported without spending
  // time on the file.
  auto recogniser = asr::rnnt::Transducer::load(*o->value("--model"), true);
  if (!recogniser) return fail(recogniser.error());
  auto samples = asr::decode::decode_to_16k_mono(o->positional[0]);
  if (!samples) return fail(samples.error());
  auto decoded = recogniser->decode(*samples);
  if (!decoded) return fail(decoded.error());
  std::printf("%s\n", tessoru_base::json::to_json(*decoded).c_str());
  return kOk;
}

int denoise_command(Args args) {
  const auto o = parse_options(args, {"--model", "--out"}, {});
  if (!o || !o->value("--model") || !o->value("--out") || o->positional.size() != 1) return kUsage;
  auto denoiser = asr::denoise::Gtcrn::load(*o->value("--model"));
  if (!denoiser) return fail(denoiser.error());
  auto samples = asr::decode::decode_to_16k_mono(o->positional[0]);
  if (!samples) return fail(samples.error());
  const auto clean = denoiser->enhance(*samples);
  // The OK line is printed only once the samples are written; a failed write ends with ERR
  // instead.
  if (!write_raw(*o->value("--out"), clean)) return fail("cannot write " + *o->value("--out"));
  std::printf("OK %zu\n", clean.size());
  return kOk;
}

int transcribe_command(Args args) {
  const auto o = parse_options(args, {"--model"}, {"--quick"});
  if (!o || !o->value("--model") || o->positional.size() != 1) return kUsage;
  const fs::path dir = *o->value("--model");
  auto recogniser = asr::rnnt::Transducer::load(dir, true);
  if (!recogniser) return fail(recogniser.error());
  auto samples = asr::decode::decode_to_16k_mono(o->positional[0]);
  if (!samples) return fail(samples.error());
  // Progress goes through note() to standard error, so standard output carries only the utterances
  // and can be piped on.
  const auto progress = [](std::string_view label, std::uint64_t done, std::uint64_t total) {
    note(fmt::format("{} {}/{}", label, done, total));
  };
  asr::Utterances list;
  // The quick path never looks for a denoiser. Its partial lists are only counted on standard
  // error; the list that gets printed is the one returned at the end.
  if (o->has("--quick")) {
    list = asr::transcribe_quick(*recogniser, *samples, progress, [](const asr::Utterances& u) {
      note(fmt::format("partial {}", u.size()));
    });
  } else {
    auto denoiser = folder_denoiser(dir);
    // The pointer reaches into the local optional and is null when the folder gave no denoiser, so
    // the optional has to stay alive until the call returns.
    list =
        asr::transcribe_denoised(*recogniser, denoiser ? &*denoiser : nullptr, *samples, progress);
  }
  print_utterances(list);
  return kOk;
}

int refine_command(Args args) {
  const auto o = parse_options(args, {"--model", "--from"}, {});
  if (!o || !o->value("--model") || !o->value("--from") || o->positional.size() != 1) return kUsage;
  // The playhead is checked before standard input is read, so a malformed number gives the usage
  // text at once instead of waiting for input.
  const auto playhead = parse_ms(*o->value("--from"));
  if (!playhead) return kUsage;
  // Stream buffer iterators take every byte, whitespace included, up to the end of input.
  const std::string input((std::istreambuf_iterator<char>(std::cin)), {});
  auto cues = read_cues(input);
  // Cues are parsed before the model and the audio are loaded, so malformed input fails early; the
  // prefix tells this error from those of the later steps.
  if (!cues) return fail("cues: " + cues.error());
  const fs::path dir = *o->value("--model");
  auto recogniser = asr::rnnt::Transducer::load(dir, true);
  if (!recogniser) return fail(recogniser.error());
  auto samples = asr::decode::decode_to_16k_mono(o->positional[0]);
  if (!samples) return fail(samples.error());
  auto denoiser = folder_denoiser(dir);
  // The second callback discards the lists it is handed, so the utterances are printed once, from
  // the return value.
  const auto found = asr::refine_gaps(
      *recogniser, denoiser ? &*denoiser : nullptr, *samples, *cues, *playhead,
      [](std::uint64_t done, std::uint64_t total) { note(fmt::format("{}/{}", done, total)); },
      [](const asr::Utterances&) {});
  print_utterances(found);
  return kOk;
}

}  // namespace tessoru_asr_tool
