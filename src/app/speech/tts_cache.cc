/*
 * Answers a request for speech from a file when its key has one, and otherwise renders it and
 * stores the result. file_bytes and tts_cache_read share one byte layout and must change together.
 * The warm-up builds its own key to look ahead, then renders through synth_cached, so both must
 * use the same arguments or it would miss what it stored. Pruning belongs before the first use of
 * a new generation, because on a changed EPOCH it deletes .pcm files whatever their key.
 */
#include "app/speech/tts_cache.h"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>
#include <utility>

#include "app/state/log.h"
#include "base/digest.h"
#include "base/unicode.h"
#include "tts-kokoro/kokoro_tts.h"

namespace tessoru {
namespace {

namespace fs = std::filesystem;

// Bytes of sample rate ahead of the samples; an even count, so an odd file size means half a
// sample.
constexpr std::size_t kHeader = 4;

fs::path cache_file(const fs::path& folder, std::string_view key) {
  return folder / (std::string(key) + ".pcm");
}

std::string file_bytes(const Speech& speech) {
  std::string bytes(kHeader, '\0');
  for (std::size_t i = 0; i < kHeader; ++i) {
    // Low byte first: a rate of 24000 is 0x5dc0 and is stored as c0 5d 00 00.
    bytes[i] = static_cast<char>((speech.sample_rate >> (8 * i)) & 0xff);
  }
  return bytes + pcm_le_bytes(speech.samples);
}

// Each writer has a temporary file of its own, so two renderings of one key never interleave;
// the rename publishes a whole file.
void write_cache(const fs::path& folder, std::string_view key, const Speech& speech) {
  // The result is not checked: without a folder the open below fails and the write is skipped.
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path tmp = folder / fmt::format("{}.{}.tmp", key, tessoru_base::random_hex(8));
  const std::string bytes = file_bytes(speech);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk shows in the check below, before the rename can
    // publish a short file.
    out.close();
    if (!out) {
      fs::remove(tmp, ec);
      return;
    }
  }
  fs::rename(tmp, cache_file(folder, key), ec);
  if (ec) fs::remove(tmp, ec);
}

bool speed_in_range(float speed) {
  return std::isfinite(speed) && speed > 0 && speed <= 100;
}

}  // namespace

std::string pcm_le_bytes(const std::vector<std::int16_t>& samples) {
  std::string bytes(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  }
  return bytes;
}

std::optional<Speech> tts_cache_read(const fs::path& folder, std::string_view key) {
  // A sized read straight into the samples: a replay of a 3 s rendering costs little more than
  // the copy from the page cache.
  std::ifstream in(cache_file(folder, key), std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  // The stream was opened at its end, so this position is the file size.
  const std::streamoff size = in.tellg();
  // Must precede the subtraction below, which is unsigned and would wrap around for a size under
  // 4.
  if (size < static_cast<std::streamoff>(kHeader) || size % 2 != 0) return std::nullopt;
  std::array<std::uint8_t, kHeader> header{};
  in.seekg(0);
  Speech speech;
  // A file of 10 bytes gives (10 - 4) / 2 = 3 samples.
  speech.samples.resize(static_cast<std::size_t>(size - kHeader) / 2);
  // A file that yields fewer bytes than its measured size counts as a miss, not as a partial
  // rendering.
  if (!in.read(reinterpret_cast<char*>(header.data()), kHeader) ||
      !in.read(reinterpret_cast<char*>(speech.samples.data()), size - kHeader)) {
    return std::nullopt;
  }
  speech.sample_rate = std::uint32_t{header[0]} | std::uint32_t{header[1]} << 8 |
                       std::uint32_t{header[2]} << 16 | std::uint32_t{header[3]} << 24;
  if constexpr (std::endian::native == std::endian::big) {
    for (auto& v : speech.samples)
      v = static_cast<std::int16_t>(std::byteswap(static_cast<std::uint16_t>(v)));
  }
  return speech;
}

std::expected<Speech, std::string> synth_cached(
    const SharedSlot<tessoru_tts_kokoro::KokoroTts>& engine, const fs::path& folder,
    std::string_view text, bool english, std::string_view lang, bool word, float speed) {
  // Out of range, speed × 100 has no integer for the key.
  if (!speed_in_range(speed)) return std::unexpected(fmt::format("语速超出范围:{}", speed));
  // The key leaves out `english`, so callers must derive it from `lang`, as `speak` does;
  // otherwise two different renderings would share one file.
  const std::string key =
      tts_cache_key(text, lang, tessoru_tts_kokoro::kTtsCacheVersion, word, speed);
  // The cache is asked before the engine, so stored texts still play while the model is not
  // loaded.
  if (auto hit = tts_cache_read(folder, key)) return std::move(*hit);
  const tessoru_tts_kokoro::KokoroTts* tts = engine ? engine->get() : nullptr;
  if (!tts) return std::unexpected("发音模型尚未就绪或资源缺失");
  auto speech =
      word ? tts->try_synth_word(text, english, speed) : tts->try_synth_speed(text, english, speed);
  // A failure is not stored, so the next request for the text tries again.
  if (!speech) return speech;
  write_cache(folder, key, *speech);
  return speech;
}

void warm_tts_cache(const SharedSlot<tessoru_tts_kokoro::KokoroTts>& engine, const fs::path& folder,
                    const std::vector<std::string>& texts, const Sleep& sleep) {
  if (!engine || !engine->filled()) return;
  std::size_t rendered = 0;
  bool pause = false;
  for (const std::string& text : texts) {
    if (tessoru_base::unicode::trim(text).empty()) continue;
    // Counts renderings, not texts: 100 cached words at the front of the list use up none of the
    // 40.
    if (rendered >= kWarmLimit) break;
    const std::string key =
        tts_cache_key(text, "ja", tessoru_tts_kokoro::kTtsCacheVersion, true, 1.0f);
    if (tts_cache_read(folder, key)) continue;
    // The pause falls between two renderings only: a cached word costs none.
    if (pause) sleep(kWarmPause);
    if (!synth_cached(engine, folder, text, false, "ja", true, 1.0f)) break;
    ++rendered;
    pause = true;
  }
  if (rendered > 0) log_line("[tessoru] TTS 预热完成:{} 条", rendered);
}

void warm_tts_cache(const SharedSlot<tessoru_tts_kokoro::KokoroTts>& engine, const fs::path& folder,
                    const std::vector<std::string>& texts) {
  warm_tts_cache(engine, folder, texts,
                 [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
}

void prune_stale_tts_cache(const fs::path& folder) {
  std::string epoch;
  {
    std::ifstream in(folder / "EPOCH", std::ios::binary);
    if (in) epoch.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A missing EPOCH file leaves the string empty, which differs from the generation number, so an
  // unmarked folder is pruned too.
  if (epoch == kTtsCacheEpoch) return;

  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    if (it->path().extension() != ".pcm") continue;
    std::error_code rm_ec;
    if (fs::remove(it->path(), rm_ec)) ++removed;
  }
  if (removed != 0) log_line("[tessoru] 发音模型换代,清掉上一世代 TTS 缓存 {} 条", removed);
  fs::create_directories(folder, ec);
  // Written after the deletions, so a run cut short leaves the old mark and the next one prunes
  // again.
  std::ofstream out(folder / "EPOCH", std::ios::binary | std::ios::trunc);
  out << kTtsCacheEpoch;
}

}  // namespace tessoru
