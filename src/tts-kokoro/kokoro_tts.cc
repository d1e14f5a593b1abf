/*
 * Loads the speech engine and runs text through it. Both loaders gather the same parts, the
 * vocabulary, two voice matrices and an ONNX Runtime session, and stop at the first failure. The
 * synthesis calls turn text into phonemes, clamp the speed and hand both to render, which makes
 * token ids, picks a style row, runs the model under its lock and converts the checked waveform.
 * The word path also strips pause marks before render and trims silence after it. Errors are
 * returned as strings, many prefixed with the stage that failed.
 */
#include "tts-kokoro/kokoro_tts.h"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/cpus.h"
#include "base/unicode.h"
#include "tts-kokoro/numbers_to_kana.h"
#include "tts-kokoro/phonemizer.h"
#include "tts-kokoro/voice_file.h"

namespace tessoru_tts_kokoro {
namespace {

namespace fs = std::filesystem;
namespace ort = tessoru_base::ort;
using Bytes = std::vector<std::uint8_t>;

// Both voices are loaded up front and either one missing fails the load, so synthesis in either
// language finds its matrix.
constexpr std::array<std::string_view, 2> kVoices = {kJapaneseVoice, kEnglishVoice};
// Serves both as the cap and as the fallback when the CPU count is unknown.
constexpr int kMaxIntraThreads = 4;

std::expected<Bytes, std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  return bytes;
}

// The byte offset of the first ill-formed UTF-8 sequence, or nothing when the text is valid.
std::optional<std::size_t> invalid_utf8_at(std::span<const std::uint8_t> bytes) {
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    // U8_NEXT moves i past the sequence before c can be tested, so the start is kept for the error
    // offset.
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes.data(), i, length, c);
    if (c < 0) return static_cast<std::size_t>(start);
  }
  return std::nullopt;
}

// The same string is a path below the model directory in load and a key of the file map in
// load_from_files.
std::string voice_key(std::string_view voice) {
  return fmt::format("voices/{}.bin", voice);
}

// Only a size that is too small is refused here, with the voice and both sizes in the message;
// larger input goes on to voice_from_bytes.
std::expected<std::vector<float>, std::string> voice_floats(std::string_view voice,
                                                            const Bytes& bytes) {
  if (bytes.size() < kMinVoiceBytes) {
    return std::unexpected(
        fmt::format("音色 {}: 大小异常:{} < {}", voice, bytes.size(), kMinVoiceBytes));
  }
  return voice_from_bytes(bytes);
}

// Used by both loaders. The environment variable is read at each call, so a change affects only
// engines loaded afterwards.
std::expected<ort::SessionOptions, std::string> session_options() {
  auto options = ort::SessionOptions::create();
  if (!options) return std::unexpected("session builder: " + options.error());
  if (auto set = options->set_intra_op_threads(intra_op_threads()); !set) {
    return std::unexpected("setting intra threads: " + set.error());
  }
  if (auto set = options->set_mem_pattern(mem_pattern(std::getenv("TESSORU_TTS_MEM_PATTERN")));
      !set) {
    return std::unexpected("setting mem pattern: " + set.error());
  }
  return options;
}

float clamp_speed(float speed) {
  return std::clamp(speed, 0.5f, 2.0f);
}

}  // namespace

// For example 2 usable CPUs give 2 threads, 16 give 4, and 0, meaning unknown, gives 4.
int intra_op_threads() {
  const unsigned n = tessoru_base::usable_cpus();
  return n == 0 ? kMaxIntraThreads : std::min<int>(static_cast<int>(n), kMaxIntraThreads);
}

// The whole value is compared, so an empty string, "00" or "false" leaves the optimisation on.
bool mem_pattern(const char* value) {
  return !(value && std::string_view(value) == "0");
}

// Walks by code point because … takes several bytes, and copies the kept bytes as they are: "a,
// b." becomes "ab". Input made only of dropped characters gives an empty string, which render
// refuses.
std::string word_phonemes(std::string_view phonemes) {
  std::string out;
  out.reserve(phonemes.size());
  std::size_t at = 0;
  while (at < phonemes.size()) {
    const std::size_t start = at;
    const char32_t c = tessoru_base::unicode::next_code_point(phonemes, at);
    if (c == U' ' || c == U'!' || c == U',' || c == U'.' || c == U':' || c == U';' || c == U'?' ||
        c == U'…') {
      continue;
    }
    out.append(phonemes, start, at - start);
  }
  return out;
}

// The session sits behind a unique_ptr together with its mutex: a mutex cannot be moved, but the
// engine must be movable for the loaders to return it by value.
KokoroTts::KokoroTts(Vocab vocab, std::unordered_map<std::string, std::vector<float>> voices,
                     ort::Session session)
    : vocab_(std::move(vocab)),
      voices_(std::move(voices)),
      model_(std::make_unique<Model>(std::move(session))) {}

std::expected<KokoroTts, std::string> KokoroTts::load(const fs::path& dir) {
  const auto tokenizer = read_file(dir / "tokenizer.json");
  if (!tokenizer) return std::unexpected("tokenizer.json: " + tokenizer.error());
  auto vocab = parse_vocab_str(
      std::string_view(reinterpret_cast<const char*>(tokenizer->data()), tokenizer->size()));
  if (!vocab) return std::unexpected(vocab.error());

  std::unordered_map<std::string, std::vector<float>> voices;
  for (std::string_view voice : kVoices) {
    const auto bytes = read_file(dir / voice_key(voice));
    if (!bytes) return std::unexpected(fmt::format("音色 {}: {}", voice, bytes.error()));
    auto floats = voice_floats(voice, *bytes);
    if (!floats) return std::unexpected(floats.error());
    voices.emplace(voice, std::move(*floats));
  }

  auto options = session_options();
  if (!options) return std::unexpected(options.error());
  // The model comes last, so a bad tokenizer or voice is reported before a session is built.
  auto session = ort::Session::from_file(dir / "model.onnx", &*options);
  if (!session) return std::unexpected("载入 model.onnx: " + session.error());
  return KokoroTts(std::move(*vocab), std::move(voices), std::move(*session));
}

std::expected<KokoroTts, std::string> KokoroTts::load_from_files(
    const tessoru_assets::FileMap& files) {
  const auto tokenizer = files.find("tokenizer.json");
  if (tokenizer == files.end()) return std::unexpected("缺 tokenizer.json");
  // The check runs before parsing, so ill-formed text is reported with its byte offset.
  if (const auto bad = invalid_utf8_at(tokenizer->second)) {
    return std::unexpected(fmt::format("tokenizer.json: invalid UTF-8 at byte {}", *bad));
  }
  auto vocab = parse_vocab_str(std::string_view(
      reinterpret_cast<const char*>(tokenizer->second.data()), tokenizer->second.size()));
  if (!vocab) return std::unexpected(vocab.error());

  std::unordered_map<std::string, std::vector<float>> voices;
  for (std::string_view voice : kVoices) {
    const std::string key = voice_key(voice);
    const auto bytes = files.find(key);
    if (bytes == files.end()) return std::unexpected("缺 " + key);
    auto floats = voice_floats(voice, bytes->second);
    if (!floats) return std::unexpected(floats.error());
    voices.emplace(voice, std::move(*floats));
  }

  auto options = session_options();
  if (!options) return std::unexpected(options.error());
  const auto model = files.find("model.onnx");
  if (model == files.end()) return std::unexpected("缺 model.onnx");
  auto session = ort::Session::from_bytes(model->second, &*options);
  if (!session) return std::unexpected("载入 model.onnx(内存): " + session.error());
  return KokoroTts(std::move(*vocab), std::move(voices), std::move(*session));
}

// Trimming only decides whether the text is empty; the untrimmed text is what gets converted.
// Numbers are spelled in kana for Japanese only, and before phonemizing, while English digits go
// to the phonemizer as they are.
std::expected<std::string, std::string> KokoroTts::phonemes(std::string_view text,
                                                            bool english) const {
  if (tessoru_base::unicode::trim(text).empty()) return std::unexpected("文本为空");
  const std::string spelled = english ? std::string(text) : numbers_to_kana(text);
  auto out = g2p::phonemizer::phonemize(spelled, english ? "en" : "ja", vocab_);
  if (!out) {
    // The prefix tells the caller which stage failed: conversion failures are marked "model: ",
    // all other kinds "tokenizer: ".
    const bool conversion =
        out.error().kind == g2p::phonemizer::PhonemizeError::Kind::conversion_failed;
    return std::unexpected((conversion ? "model: " : "tokenizer: ") + out.error().message);
  }
  return std::move(*out);
}

std::expected<Speech, std::string> KokoroTts::try_synth_speed(std::string_view text, bool english,
                                                              float speed) const {
  const auto ph = phonemes(text, english);
  if (!ph) return std::unexpected(ph.error());
  return render(*ph, english ? kEnglishVoice : kJapaneseVoice, clamp_speed(speed));
}

std::expected<Speech, std::string> KokoroTts::try_synth_word(std::string_view text, bool english,
                                                             float speed) const {
  const auto ph = phonemes(text, english);
  if (!ph) return std::unexpected(ph.error());
  // Pause marks go before inference, so they add no ids and do not count towards the style row.
  auto speech =
      render(word_phonemes(*ph), english ? kEnglishVoice : kJapaneseVoice, clamp_speed(speed));
  if (!speech) return speech;
  // Trimming works on finished samples, so a failed render returns before this step.
  speech->samples = trim_dead_air(speech->samples, speech->sample_rate);
  return speech;
}

// Phonemes without a vocabulary entry are skipped silently; it is an error only when none is left.
// Safe to call from several threads at once as far as the session goes, since the lock below
// covers its use.
std::expected<Speech, std::string> KokoroTts::render(std::string_view phonemes,
                                                     std::string_view voice, float speed) const {
  // The sequence starts and ends with id 0. A code point takes at least one byte, so the byte
  // count plus these two is enough room.
  std::vector<std::int64_t> ids{0};
  ids.reserve(phonemes.size() + 2);
  std::size_t at = 0;
  while (at < phonemes.size()) {
    const std::size_t start = at;
    tessoru_base::unicode::next_code_point(phonemes, at);
    const auto id = vocab_.find(phonemes.substr(start, at - start));
    if (id != vocab_.end()) ids.push_back(id->second);
  }
  // Counts the phoneme ids without the leading 0, so it must be taken before the closing 0 is
  // added: three known phonemes give n = 3 and five ids.
  const std::size_t n = ids.size() - 1;
  if (n == 0) return std::unexpected("无有效音素");
  ids.push_back(0);

  const auto matrix = voices_.find(std::string(voice));
  if (matrix == voices_.end()) return std::unexpected(fmt::format("无音色 {}", voice));
  // Row n serves a sequence of n phonemes, and the last row serves all longer ones; without the
  // cap the span below would run past the matrix.
  const std::size_t row = std::min(n, kStyleRows - 1);
  const std::span<const float> style(matrix->second.data() + row * kStyleWidth, kStyleWidth);

  // The leading 1 is the batch size, so three phonemes give the shape 1 by 5.
  const std::array<std::int64_t, 2> ids_shape{1, static_cast<std::int64_t>(ids.size())};
  const std::array<std::int64_t, 2> style_shape{1, static_cast<std::int64_t>(kStyleWidth)};
  const std::array<std::int64_t, 1> speed_shape{1};
  auto input_ids = ort::Tensor::int64s(ids, ids_shape);
  if (!input_ids) return std::unexpected("input_ids: " + input_ids.error());
  auto style_in = ort::Tensor::floats(style, style_shape);
  if (!style_in) return std::unexpected("style: " + style_in.error());
  auto speed_in = ort::Tensor::floats(std::span<const float>(&speed, 1), speed_shape);
  if (!speed_in) return std::unexpected("speed: " + speed_in.error());
  // The entries hold pointers to the tensors above, which must stay alive until the run is over.
  const std::array<ort::NamedInput, 3> inputs{
      {{"input_ids", &*input_ids}, {"style", &*style_in}, {"speed", &*speed_in}}};

  std::vector<float> waveform;
  {
    // The guard is declared before the outputs, so they are destroyed before the lock is released;
    // the samples are copied out for use after that.
    const std::lock_guard held(model_->lock);
    const auto& names = model_->session.output_names();
    auto outputs = model_->session.run(inputs, names);
    if (!outputs) return std::unexpected("推理: " + outputs.error());
    // The run was given this same name list, so a name's position is also the position of its
    // output.
    const auto which = std::find(names.begin(), names.end(), "waveform");
    if (which == names.end()) return std::unexpected("取 waveform: the model has no such output");
    const auto floats = (*outputs)[static_cast<std::size_t>(which - names.begin())].as_floats();
    if (!floats) return std::unexpected("取 waveform: " + floats.error());
    waveform.assign(floats->begin(), floats->end());
  }
  // Checked outside the lock and before conversion, so a rejected waveform never becomes samples.
  if (auto healthy = waveform_health(waveform); !healthy) return std::unexpected(healthy.error());
  return Speech{to_samples(waveform), kSampleRate};
}

}  // namespace tessoru_tts_kokoro
