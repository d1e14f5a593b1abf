/*
 * Turns audio samples into timed text by running three ONNX models one after the other. Both
 * loaders check that the token table is UTF-8, open the sessions in the order of `kRoles` and hand
 * them to the private constructor. `decode()` drives the rest: `encode()` runs once over the whole
 * audio, then `join()` scores one encoder frame at a time against the current prediction, and
 * `predict()` runs again only after a symbol was emitted. A failing step ends the call with a
 * message that names it, and no partial result is returned.
 */
#include "asr-jp/transducer.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include "asr-jp/fbank.h"

#include <unicode/utf8.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>

namespace tessoru_asr_jp::rnnt {
namespace {

namespace fs = std::filesystem;
namespace ort = tessoru_base::ort;

// The order is fixed: the loaders pass sessions 0, 1 and 2 by position to a constructor whose
// three session parameters share one type, so the compiler would not notice a swap.
constexpr const char* kRoles[] = {"encoder", "decoder", "joiner"};
constexpr std::string_view kTokensFile = "tokens.txt";

std::unexpected<std::string> fail(std::string_view step, const std::string& error) {
  return std::unexpected(fmt::format("{}: {}", step, error));
}

// An output of a run by name; a model without it fails at this reading step.
std::expected<const ort::Tensor*, std::string> output(const ort::Session& session,
                                                      const std::vector<ort::Tensor>& values,
                                                      std::string_view name) {
  // The pointer answered leads into `values`, so that vector has to outlive it; `encode()` also
  // relies on this to find the index of the tensor it keeps.
  const auto& names = session.output_names();
  // Values are matched to names by position, which holds because the callers run a session with
  // its own `output_names()` as the list of wanted outputs.
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
    if (names[i] == name) return &values[i];
  return std::unexpected(fmt::format("模型没有输出 {}", name));
}

// The span owns nothing, so a caller must copy it or finish with it while `values` is alive:
// `predict()` copies, `join()` keeps just an index.
std::expected<std::span<const float>, std::string> floats_of(const ort::Session& session,
                                                             const std::vector<ort::Tensor>& values,
                                                             std::string_view name) {
  auto tensor = output(session, values, name);
  if (!tensor) return std::unexpected(tensor.error());
  return (*tensor)->as_floats();
}

std::expected<std::string, std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return std::unexpected(std::string("read error"));
  return text;
}

// Where the first ill-formed UTF-8 sequence starts; nothing for well-formed text.
std::optional<std::size_t> utf8_error_at(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < n;) {
    // `U8_NEXT` moves `i` past what it has read, so the start is kept beforehand. For the bytes 61
    // FF 62 the second round starts at 1, `c` turns negative and the answer is 1.
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return static_cast<std::size_t>(at);
  }
  return std::nullopt;
}

}  // namespace

// What `encode()` hands to `decode()`. The tensor owns the floats, and frame t is the `dim` values
// from t · `dim` onwards.
struct Transducer::Frames {
  ort::Tensor out;  // encoder_out, [1, T′, D]
  std::size_t count = 0;
  std::size_t dim = 0;
  // Seconds from one encoder frame to the next; multiplied by the frame index it gives a token's
  // timestamp.
  float step = 0.0f;
};

Transducer::Transducer(ort::Session encoder, ort::Session decoder, ort::Session joiner,
                       TokenTable tokens)
    : encoder_(std::move(encoder)),
      decoder_(std::move(decoder)),
      joiner_(std::move(joiner)),
      tokens_(std::move(tokens)) {}

std::expected<Transducer, std::string> Transducer::load(const fs::path& dir, bool quantised) {
  auto table = read_text(dir / kTokensFile);
  if (!table) return fail("tokens.txt", table.error());
  if (utf8_error_at(*table)) return fail("tokens.txt", "stream did not contain valid UTF-8");
  // One options object serves all three sessions, so a setting made here would apply to encoder,
  // decoder and joiner alike.
  auto options = ort::SessionOptions::create();
  if (!options) return fail("session builder", options.error());
  std::vector<ort::Session> sessions;
  for (const char* role : kRoles) {
    const fs::path path =
        dir / fmt::format("{}-epoch-99-avg-1{}", role, quantised ? ".int8.onnx" : ".onnx");
    auto session = ort::Session::from_file(path, &*options);
    if (!session)
      return std::unexpected(fmt::format("载入 {}: {}", path.string(), session.error()));
    sessions.push_back(std::move(*session));
  }
  return Transducer(std::move(sessions[0]), std::move(sessions[1]), std::move(sessions[2]),
                    TokenTable::parse(*table));
}

// Looks up the quantised names only, and a missing entry is reported by its file name. The token
// table is checked first, before any of the costly sessions is opened.
std::expected<Transducer, std::string> Transducer::load_from_files(
    const tessoru_assets::FileMap& files) {
  const auto table = files.find(std::string(kTokensFile));
  if (table == files.end()) return std::unexpected(fmt::format("缺 {}", kTokensFile));
  const std::string_view text(reinterpret_cast<const char*>(table->second.data()),
                              table->second.size());
  if (const auto at = utf8_error_at(text))
    return fail("tokens.txt 不是 UTF-8", fmt::format("invalid utf-8 sequence from index {}", *at));
  auto options = ort::SessionOptions::create();
  if (!options) return fail("session builder", options.error());
  std::vector<ort::Session> sessions;
  for (const char* role : kRoles) {
    const std::string name = fmt::format("{}-epoch-99-avg-1.int8.onnx", role);
    const auto bytes = files.find(name);
    if (bytes == files.end()) return std::unexpected(fmt::format("缺 {}", name));
    auto session = ort::Session::from_bytes(bytes->second, &*options);
    if (!session) return std::unexpected(fmt::format("载入 {}: {}", name, session.error()));
    sessions.push_back(std::move(*session));
  }
  return Transducer(std::move(sessions[0]), std::move(sessions[1]), std::move(sessions[2]),
                    TokenTable::parse(text));
}

std::expected<Transducer::Frames, std::string> Transducer::encode(std::span<const float> samples) {
  const fbank::Features features = fbank::compute(samples);
  // Audio shorter than one 400-sample window has no feature frame, and the encoder is not run on
  // an empty input.
  if (features.frames == 0) return std::unexpected(std::string("音频太短,凑不出一帧"));
  const auto t = static_cast<std::int64_t>(features.frames);
  const std::int64_t x_shape[] = {1, t, static_cast<std::int64_t>(fbank::kMelBins)};
  auto x = ort::Tensor::floats(features.values, x_shape);
  if (!x) return fail("建 x", x.error());
  // The batch has a single, unpadded entry, so its length is the full frame count.
  const std::int64_t lens[] = {t};
  const std::int64_t lens_shape[] = {1};
  auto x_lens = ort::Tensor::int64s(lens, lens_shape);
  if (!x_lens) return fail("建 x_lens", x_lens.error());
  const ort::NamedInput inputs[] = {{"x", &*x}, {"x_lens", &*x_lens}};
  auto outputs = encoder_.run(inputs, encoder_.output_names());
  if (!outputs) return fail("跑 encoder", outputs.error());
  auto out = output(encoder_, *outputs, "encoder_out");
  if (!out) return fail("取 encoder_out", out.error());
  auto shape = (*out)->shape();
  if (!shape) return fail("取 encoder_out", shape.error());
  auto values = (*out)->as_floats();
  if (!values) return fail("取 encoder_out", values.error());
  // Frames are read from the first batch entry, D values each: a shape without a batch entry or
  // without values in a frame, or one that promises more values than the tensor holds, is refused.
  const auto held = ort::element_count(*shape);
  if (shape->size() != 3 || (*shape)[0] < 1 || (*shape)[2] < 1 || !held || *held > values->size())
    return std::unexpected(fmt::format("encoder_out 维度异常: [{}]", fmt::join(*shape, ", ")));
  const auto count = static_cast<std::size_t>((*shape)[1]);
  const auto dim = static_cast<std::size_t>((*shape)[2]);
  // Halves round away from zero: four feature frames an encoder frame give 0.04 s.
  const float ratio =
      count == 0 ? 1.0f : static_cast<float>(features.frames) / static_cast<float>(count);
  // One second at 16 kHz has 98 feature frames; if the encoder makes 25 of them, the ratio 3.92
  // rounds to 4 and the step is 0.04 s. Rounding keeps the step a whole number of 10 ms feature
  // frames whatever is lost at the edges, and the lower bound of 1 keeps timestamps from all
  // collapsing to 0.
  const float step = std::max(std::round(ratio), 1.0f) * 0.01f;
  // `out` is a const pointer into `outputs`, so its distance from the start gives the index of the
  // same tensor in a form that can be moved from. The encoder's values thus reach `decode()`
  // without being copied here.
  auto& taken = (*outputs)[static_cast<std::size_t>(*out - outputs->data())];
  return Frames{std::move(taken), count, dim, step};
}

// Runs the prediction network on the last two symbols, older one first. Nothing else goes in,
// which is why `decode()` can reuse the result until the history changes.
std::expected<std::vector<float>, std::string> Transducer::predict(std::int64_t before,
                                                                   std::int64_t last) {
  const std::int64_t ids[] = {before, last};
  const std::int64_t shape[] = {1, 2};
  auto y = ort::Tensor::int64s(ids, shape);
  if (!y) return fail("建 y", y.error());
  const ort::NamedInput inputs[] = {{"y", &*y}};
  auto outputs = decoder_.run(inputs, decoder_.output_names());
  if (!outputs) return fail("跑 decoder", outputs.error());
  auto values = floats_of(decoder_, *outputs, "decoder_out");
  if (!values) return fail("取 decoder_out", values.error());
  // Copied because the span looks into `outputs`, which is destroyed on return.
  return std::vector<float>(values->begin(), values->end());
}

std::expected<std::size_t, std::string> Transducer::join(std::span<const float> frame,
                                                         std::span<const float> prediction) {
  // Both inputs are declared with the frame's length, so the prediction must hold as many values
  // as an encoder frame.
  const std::int64_t shape[] = {1, static_cast<std::int64_t>(frame.size())};
  auto enc = ort::Tensor::floats(frame, shape);
  if (!enc) return fail("建 enc", enc.error());
  auto dec = ort::Tensor::floats(prediction, shape);
  if (!dec) return fail("建 dec", dec.error());
  const ort::NamedInput inputs[] = {{"encoder_out", &*enc}, {"decoder_out", &*dec}};
  auto outputs = joiner_.run(inputs, joiner_.output_names());
  if (!outputs) return fail("跑 joiner", outputs.error());
  auto logit = floats_of(joiner_, *outputs, "logit");
  if (!logit) return fail("取 logit", logit.error());
  if (logit->size() < 2) return 0;  // nothing to choose from: the blank
  // The largest score; of equal ones the last.
  std::size_t best = 0;
  // With `>=` a symbol that ties with the blank at index 0 wins: the scores 1.5, 0.3, 1.5 give 2,
  // not 0.
  for (std::size_t k = 1; k < logit->size(); ++k)
    if ((*logit)[k] >= (*logit)[best]) best = k;
  return best;
}

std::expected<Decoded, std::string> Transducer::decode(std::span<const float> samples) {
  auto frames = encode(samples);
  if (!frames) return std::unexpected(frames.error());
  // A view into `frames->out`; `frames` must stay alive and unmoved for the whole loop.
  const auto values = frames->out.as_floats();
  if (!values) return fail("取 encoder_out", values.error());
  Decoded out;
  // Counts encoder frames, not the 10 ms feature frames.
  out.frames = frames->count;
  std::int64_t before = 0, last = 0;  // the history starts with two blanks
  std::vector<float> prediction;      // decoder output, made again only after an emission
  for (std::size_t t = 0; t < frames->count; ++t) {
    // Empty means out of date: true at the start and after an emission. Runs of blanks therefore
    // cost one joiner run a frame and no decoder run.
    if (prediction.empty()) {
      auto predicted = predict(before, last);
      if (!predicted) return std::unexpected(predicted.error());
      prediction = std::move(*predicted);
    }
    auto id = join(values->subspan(t * frames->dim, frames->dim), prediction);
    if (!id) return std::unexpected(id.error());
    // A blank leaves both the history and the prediction as they are; the next frame is scored
    // against the same prediction.
    if (*id == 0) continue;
    // The older id must be saved first. A history of 5, 9 becomes 9, 7 when 7 is emitted; in the
    // opposite order it would become 7, 7.
    before = last;
    last = static_cast<std::int64_t>(*id);
    out.tokens.emplace_back(tokens_.text(*id));
    out.text += out.tokens.back();
    // Tokens and timestamps grow together, so equal indices belong together. At a step of 0.04 s,
    // a symbol from frame 25 is stamped 1.0 s.
    out.timestamps.push_back(frames->step * static_cast<float>(t));
    prediction.clear();
  }
  return out;
}

void Decoded::write_json(tessoru_base::json::Writer& w) const {
  w.begin_object();
  w.field("text", text);
  w.field("timestamps", timestamps);
  w.field("tokens", tokens);
  w.field("frames", frames);
  w.end_object();
}

}  // namespace tessoru_asr_jp::rnnt
