/*
 * Cleans speech with a recurrent model that sees one spectrum frame at a time. Both loaders pass
 * through finish, which checks the metadata before a Gtcrn exists, so try_enhance can rely on the
 * fixed sizes below. Each frame is run with the caches the previous run returned, then added into
 * the output. The caches are local to a call, so one call's audio never colours the next. enhance
 * wraps try_enhance and falls back to its input on an error.
 */
#include "asr-jp/denoise.h"

#include "asr-jp/fft.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdio>

namespace tessoru_asr_jp::denoise {
namespace {

namespace fs = std::filesystem;
namespace ort = tessoru_base::ort;

constexpr std::size_t kFft = 512;
// Half the frame, so neighbouring frames overlap by 256 samples. The window is applied twice,
// before the forward and after the inverse transform, and its squares at i and i + 256 add up to
// 1, which restores the level. Changing the hop or window alone breaks that sum.
constexpr std::size_t kHop = 256;
constexpr std::size_t kBins = kFft / 2 + 1;
constexpr float kScale = 0.001953125f;  // 1 / 512: the inverse transform is unnormalised

struct Meta {
  const char* key;
  const char* wanted;
};
// Compared as text and in this order. The sizes must agree with kFft and kHop above.
constexpr Meta kMeta[] = {{"model_type", "gtcrn"},
                          {"sample_rate", "16000"},
                          {"n_fft", "512"},
                          {"hop_length", "256"},
                          {"window_type", "hann_sqrt"}};

struct Cache {
  const char* input;
  const char* output;
  // Only the first `rank` entries count; the rest is padding, such as the last 0 of inter_cache.
  std::array<std::int64_t, 5> shape;
  std::size_t rank;
};
// The order is fixed: try_enhance places these three by index, right after the mix tensor.
constexpr Cache kCaches[] = {{"conv_cache", "conv_cache_out", {2, 1, 16, 16, 33}, 5},
                             {"tra_cache", "tra_cache_out", {2, 3, 1, 1, 16}, 5},
                             {"inter_cache", "inter_cache_out", {2, 1, 33, 16, 0}, 4}};

// Stops at the rank, since a padding 0 would make the product 0. For inter_cache, 2 × 1 × 33 × 16
// gives 1056 values.
std::size_t cache_size(const Cache& c) {
  std::size_t n = 1;
  for (std::size_t i = 0; i < c.rank; ++i) n *= static_cast<std::size_t>(c.shape[i]);
  return n;
}

// Square-root periodic Hann window.
std::vector<float> sqrt_hann() {
  std::vector<float> w(kFft);
  // The period is 512 and not 511: the window is 0 at i = 0 and reaches 1 at i = 256.
  for (std::size_t i = 0; i < kFft; ++i)
    w[i] = std::sqrt(0.5f - 0.5f * std::cos(static_cast<float>(i) * 6.2831855f * 0.001953125f));
  return w;
}

std::expected<std::span<const float>, std::string> named_floats(
    const ort::Session& session, const std::vector<ort::Tensor>& values, std::string_view name) {
  // Names and values run in parallel. The returned span owns nothing, so `values` must outlive its
  // use.
  const auto& names = session.output_names();
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
    if (names[i] == name) return values[i].as_floats();
  return std::unexpected(fmt::format("模型没有输出 {}", name));
}

}  // namespace

std::expected<void, std::string> check_meta(const ort::Session& session) {
  // The keys themselves are not used; this call only separates unreadable metadata from a wrong
  // value.
  if (auto keys = session.metadata_keys(); !keys)
    return std::unexpected(fmt::format("读元数据: {}", keys.error()));
  for (const Meta& m : kMeta) {
    const auto value = session.metadata(m.key);
    // A failed lookup also reads as empty, which matches no wanted value.
    const std::string found = value && *value ? **value : std::string();
    if (found != m.wanted)
      return std::unexpected(fmt::format("gtcrn 元数据 {}={},期望 {}", m.key, found, m.wanted));
  }
  return {};
}

Gtcrn::Gtcrn(ort::Session session) : session_(std::move(session)), window_(sqrt_hann()) {}

namespace {

std::expected<ort::SessionOptions, std::string> one_thread() {
  auto options = ort::SessionOptions::create();
  if (!options) return std::unexpected(fmt::format("session builder: {}", options.error()));
  if (auto set = options->set_intra_op_threads(1); !set)
    return std::unexpected(fmt::format("设置 gtcrn 线程数: {}", set.error()));
  return options;
}

}  // namespace

// Takes the session still wrapped, so both loaders can hand on a failure as it is; `what` names
// the source in the message.
std::expected<Gtcrn, std::string> Gtcrn::finish(std::expected<ort::Session, std::string> session,
                                                std::string_view what) {
  if (!session) return std::unexpected(fmt::format("载入 {}: {}", what, session.error()));
  if (auto meta = check_meta(*session); !meta) return std::unexpected(meta.error());
  return Gtcrn(std::move(*session));
}

std::expected<Gtcrn, std::string> Gtcrn::load(const fs::path& dir) {
  auto options = one_thread();
  if (!options) return std::unexpected(options.error());
  const fs::path path = dir / kModelFile;
  return finish(ort::Session::from_file(path, &*options), path.string());
}

std::expected<Gtcrn, std::string> Gtcrn::load_from_files(const tessoru_assets::FileMap& files) {
  const auto bytes = files.find(std::string(kModelFile));
  if (bytes == files.end()) return std::unexpected(std::string("资产里没有 gtcrn_simple.onnx"));
  auto options = one_thread();
  if (!options) return std::unexpected(options.error());
  return finish(ort::Session::from_bytes(bytes->second, &*options), "gtcrn");
}

std::expected<std::vector<float>, std::string> Gtcrn::try_enhance(std::span<const float> x) {
  const std::size_t n = x.size();
  if (n < kFft) return std::vector<float>(x.begin(), x.end());
  // Counts whole frames only: 1000 samples give 2, starting at 0 and 256. The check above keeps
  // the unsigned subtraction from wrapping.
  const std::size_t frames = (n - kFft) / kHop + 1;
  const auto& fft = fft::RealFft::of(kFft);
  fft::Buffer<float> real(kFft);
  fft::Buffer<fft::Complex> bins(kBins);
  std::vector<float> mix(2 * kBins);
  std::vector<std::vector<float>> caches;
  // Zeros stand for no history before the first frame.
  for (const Cache& c : kCaches) caches.emplace_back(cache_size(c), 0.0f);
  const std::vector<std::string> outputs = session_.output_names();
  // One frame of 257 bins, each a real and imaginary pair, which is the interleaved layout written
  // to `mix`.
  const std::int64_t mix_shape[] = {1, static_cast<std::int64_t>(kBins), 1, 2};
  std::vector<float> y(n, 0.0f);
  // Frame by frame: analysis, the model, synthesis and overlap-add.
  for (std::size_t k = 0; k < frames; ++k) {
    const float* frame = x.data() + k * kHop;
    for (std::size_t i = 0; i < kFft; ++i) real[i] = frame[i] * window_[i];
    fft.forward(real.data(), bins.data());
    for (std::size_t b = 0; b < kBins; ++b) mix[2 * b] = bins[b][0], mix[2 * b + 1] = bins[b][1];

    std::vector<ort::Tensor> tensors;
    auto mix_tensor = ort::Tensor::floats(mix, mix_shape);
    if (!mix_tensor) return std::unexpected(fmt::format("建张量: {}", mix_tensor.error()));
    tensors.push_back(std::move(*mix_tensor));
    for (std::size_t c = 0; c < std::size(kCaches); ++c) {
      auto t = ort::Tensor::floats(caches[c], std::span(kCaches[c].shape).first(kCaches[c].rank));
      if (!t) return std::unexpected(fmt::format("建张量: {}", t.error()));
      tensors.push_back(std::move(*t));
    }
    // The addresses are taken after the last push_back, because growth of the vector would move
    // the tensors.
    const ort::NamedInput inputs[] = {{"mix", &tensors[0]},
                                      {kCaches[0].input, &tensors[1]},
                                      {kCaches[1].input, &tensors[2]},
                                      {kCaches[2].input, &tensors[3]}};
    auto out = session_.run(inputs, outputs);
    if (!out) return std::unexpected(fmt::format("跑 gtcrn: {}", out.error()));
    auto enh = named_floats(session_, *out, "enh");
    if (!enh) return std::unexpected(fmt::format("取 enh: {}", enh.error()));
    // The loop below reads 514 values, so a shorter answer must fail here.
    if (enh->size() < 2 * kBins)
      return std::unexpected(
          fmt::format("取 enh: 只有 {} 个值,一帧要 {} 个", enh->size(), 2 * kBins));
    // Frame k + 1 needs the state that frame k returned, so the frames must run in order and
    // cannot be split among threads.
    for (std::size_t c = 0; c < std::size(kCaches); ++c) {
      auto next = named_floats(session_, *out, kCaches[c].output);
      if (!next) return std::unexpected(fmt::format("取 {}: {}", kCaches[c].output, next.error()));
      caches[c].assign(next->begin(), next->end());
    }

    for (std::size_t b = 0; b < kBins; ++b)
      bins[b][0] = (*enh)[2 * b], bins[b][1] = (*enh)[2 * b + 1];
    // The first and last bins of a real signal's spectrum have no imaginary part, but the model
    // may give one, so it is cleared before the inverse.
    bins[0][1] = 0.0f;
    bins[kBins - 1][1] = 0.0f;
    fft.inverse(bins.data(), real.data());
    const std::size_t at = k * kHop;
    // kScale cancels the factor of 512 left by the inverse, and the second window makes the
    // overlapping halves add up to the signal.
    for (std::size_t i = 0; i < kFft && at + i < n; ++i) y[at + i] += real[i] * kScale * window_[i];
  }
  return y;
}

std::vector<float> Gtcrn::enhance(std::span<const float> samples) {
  auto enhanced = try_enhance(samples);
  if (enhanced) return std::move(*enhanced);
  std::fprintf(stderr, "[asr] 降噪失败,退回原始音频:%s\n", enhanced.error().c_str());
  return {samples.begin(), samples.end()};
}

}  // namespace tessoru_asr_jp::denoise
