/*
 * Loads the acoustic model and its two JSON files, from a directory or from bytes in memory, and
 * turns samples into log-probability rows. Both loaders parse the metadata, then the vocabulary,
 * then build the session, and return the first error they meet, so a scorer exists only once all
 * three parts are good. An inference works on its own copy of the samples, goes through the
 * guarded session and ends in a log-softmax over each frame's logits. Texts are mapped to ids with
 * the vocabulary loaded beside the model.
 */
#include "score-jp/jp_voice_scorer.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/unicode.h"
#include "score-jp/audio.h"

namespace tessoru_score_jp {
namespace {

namespace fs = std::filesystem;
namespace ort = tessoru_base::ort;

constexpr std::string_view kMeta = "meta.json";
constexpr std::string_view kVocab = "vocab.json";
constexpr std::string_view kModel = "model.onnx";
constexpr std::string_view kInput = "input_values";
// A std::string rather than a view, because the output names handed to the session are strings.
const std::string kLogits = "logits";

std::expected<std::string, std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  return text;
}

// Borrows the bytes without copying, so the vector must outlive the view. Here the caller's file
// map holds them for the whole load.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The two text files, each error prefixed with its file name.
std::expected<ScorerMeta, std::string> meta_file(std::string_view text) {
  auto meta = read_meta(text);
  if (!meta) return std::unexpected(fmt::format("{}: {}", kMeta, meta.error()));
  return meta;
}

std::expected<Vocab, std::string> vocab_file(std::string_view text) {
  auto vocab = read_vocab(text);
  if (!vocab) return std::unexpected(fmt::format("{}: {}", kVocab, vocab.error()));
  return vocab;
}

std::expected<ort::SessionOptions, std::string> session_builder() {
  auto options = ort::SessionOptions::create();
  if (!options) return std::unexpected("session builder: " + options.error());
  return options;
}

std::string shape_text(const std::vector<std::int64_t>& shape) {
  return fmt::format("[{}]", fmt::join(shape, ", "));
}

// The model's "logits" [_, T, V], row by row through the log-softmax.
std::expected<Posteriors, std::string> rows_of(const ort::Tensor& logits) {
  const auto type = logits.element_type();
  if (!type) return std::unexpected("取 logits: " + type.error());
  // The values are read as floats below, so a model exported with another element type, such as
  // 16-bit floats, is refused here.
  if (*type != ort::ElementType::float32) {
    return std::unexpected(std::string("取 logits: 不是 32 位浮点张量"));
  }
  const auto shape = logits.shape();
  if (!shape) return std::unexpected("取 logits: " + shape.error());
  const auto data = logits.as_floats();
  if (!data) return std::unexpected("取 logits: " + data.error());
  // The first dimension is the batch and is not checked, but an empty batch holds no rows to read,
  // a row of no scores has no blank, and a shape that promises more values than the tensor holds
  // would be read past its end.
  const auto held = ort::element_count(*shape);
  if (shape->size() != 3 || (*shape)[0] < 1 || (*shape)[2] < 1 || !held || *held > data->size()) {
    return std::unexpected("logits 维度异常: " + shape_text(*shape));
  }
  // Values lie frame after frame: with shape [1, 3, 5], frame 2 is values 10 to 14. With a larger
  // batch, just the first entry is read.
  const auto frames = static_cast<std::size_t>((*shape)[1]);
  const auto width = static_cast<std::size_t>((*shape)[2]);
  Posteriors rows(frames, width);
  for (std::size_t t = 0; t < frames; ++t) {
    log_softmax_into(data->subspan(t * width, width), rows.row(t));
  }
  return rows;
}

}  // namespace

// The unknown id and the kana-only flag are computed from the member vocab_, not from the
// parameter, which has been moved from by then. This relies on vocab_ being declared before them
// in the class, since members are initialised in declaration order. The metadata's padding token
// serves as the CTC blank. Holding the session through a pointer lets const methods run it,
// because a unique_ptr does not pass its constness on.
JpVoiceScorer::JpVoiceScorer(Vocab vocab, ort::Session session, const ScorerMeta& meta)
    : vocab_(std::move(vocab)),
      session_(std::make_unique<Session>(std::move(session))),
      blank_id_(meta.pad_token_id),
      unk_id_(static_cast<std::size_t>(unk_id_of(vocab_))),
      sample_rate_(meta.sample_rate),
      ood_gap_max_(meta.ood_gap_max),
      do_normalize_(meta.do_normalize),
      kana_only_(spells_kana_only(vocab_)) {}

std::expected<JpVoiceScorer, std::string> JpVoiceScorer::load(const fs::path& dir) {
  // A failed read gets its file name here, while parse errors already carry it from meta_file and
  // vocab_file and are returned as they are.
  const auto meta_text = read_text(dir / kMeta);
  if (!meta_text) return std::unexpected(fmt::format("{}: {}", kMeta, meta_text.error()));
  const auto meta = meta_file(*meta_text);
  if (!meta) return std::unexpected(meta.error());
  const auto vocab_text = read_text(dir / kVocab);
  if (!vocab_text) return std::unexpected(fmt::format("{}: {}", kVocab, vocab_text.error()));
  auto vocab = vocab_file(*vocab_text);
  if (!vocab) return std::unexpected(vocab.error());

  const auto options = session_builder();
  if (!options) return std::unexpected(options.error());
  auto session = ort::Session::from_file(dir / kModel, &*options);
  if (!session) return std::unexpected(fmt::format("载入 {}: {}", kModel, session.error()));
  return JpVoiceScorer(std::move(*vocab), std::move(*session), *meta);
}

// Follows the same steps as load, with map entries in place of files. An absent entry is reported
// by name when its turn comes, so a missing model shows up after the metadata and vocabulary have
// been parsed.
std::expected<JpVoiceScorer, std::string> JpVoiceScorer::load_from_files(
    const tessoru_assets::FileMap& files) {
  // Points into the caller's map, so no file is copied, and null means the entry is absent.
  auto entry = [&](std::string_view name) -> const std::vector<std::uint8_t>* {
    const auto it = files.find(std::string(name));
    return it == files.end() ? nullptr : &it->second;
  };
  const auto* meta_bytes = entry(kMeta);
  if (!meta_bytes) return std::unexpected(fmt::format("缺 {}", kMeta));
  const auto meta = meta_file(as_text(*meta_bytes));
  if (!meta) return std::unexpected(meta.error());
  const auto* vocab_bytes = entry(kVocab);
  if (!vocab_bytes) return std::unexpected(fmt::format("缺 {}", kVocab));
  auto vocab = vocab_file(as_text(*vocab_bytes));
  if (!vocab) return std::unexpected(vocab.error());

  const auto options = session_builder();
  if (!options) return std::unexpected(options.error());
  const auto* model = entry(kModel);
  if (!model) return std::unexpected(fmt::format("缺 {}", kModel));
  auto session = ort::Session::from_bytes(*model, &*options);
  if (!session) return std::unexpected(fmt::format("载入 {}(内存): {}", kModel, session.error()));
  return JpVoiceScorer(std::move(*vocab), std::move(*session), *meta);
}

std::expected<Posteriors, std::string> JpVoiceScorer::log_posteriors(
    std::span<const float> samples) const {
  // Normalisation works in place and the caller's samples are read-only, hence the copy.
  std::vector<float> input(samples.begin(), samples.end());
  if (do_normalize_) normalize_waveform(input);
  // A batch of one: 16000 samples become a tensor of shape [1, 16000].
  const std::array<std::int64_t, 2> shape{1, static_cast<std::int64_t>(input.size())};
  const auto tensor = ort::Tensor::floats(input, shape);
  if (!tensor) return std::unexpected("建张量: " + tensor.error());

  // The result has two levels. The outer one fails when the guard no longer hands out the session,
  // and the inner one carries this call's own error, so both are checked before the tensor is
  // used.
  auto ran = session_->with([&](ort::Session& session) -> std::expected<ort::Tensor, std::string> {
    // Without this output there would be no scores to read, so the run is not started.
    if (std::ranges::find(session.output_names(), kLogits) == session.output_names().end()) {
      return std::unexpected(fmt::format("取 logits: 模型没有输出 \"{}\"", kLogits));
    }
    const std::array<ort::NamedInput, 1> inputs{{{kInput, &*tensor}}};
    const std::array<std::string, 1> outputs{kLogits};
    auto out = session.run(inputs, outputs);
    if (!out) return std::unexpected("推理: " + out.error());
    // One output was requested, so the first is the logits.
    return std::move(out->front());
  });
  if (!ran) return std::unexpected(std::string("推理: 会话在先前一次推理异常中止后已不可用"));
  if (!*ran) return std::unexpected(ran->error());
  // The log-softmax comes after the guarded call has returned, so it does not hold up another
  // inference.
  return rows_of(**ran);
}

// Gives one id per code point, not per byte or per visible character: two kana of three bytes each
// give two ids, and a kana followed by a separate combining voicing mark also gives two. Empty
// text gives no ids.
std::vector<std::uint64_t> text_to_ids(std::string_view text, const JpVoiceScorer& scorer) {
  std::vector<std::uint64_t> ids;
  std::string character;
  std::size_t at = 0;
  while (at < text.size()) {
    character.clear();
    // Decoding moves `at` past the character, which is what ends the loop. The code point is
    // encoded again because the vocabulary is keyed by UTF-8 text.
    tessoru_base::unicode::append_utf8(character, tessoru_base::unicode::next_code_point(text, at));
    const auto it = scorer.vocab().find(std::string_view(character));
    ids.push_back(it == scorer.vocab().end() ? scorer.unk_id() : it->second);
  }
  return ids;
}

}  // namespace tessoru_score_jp
