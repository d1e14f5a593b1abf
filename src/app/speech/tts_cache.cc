#include "app/speech/tts_cache.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "app/state/log.h"

namespace tessoru {

void prune_stale_tts_cache(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::string epoch;
  {
    std::ifstream in(folder / "EPOCH", std::ios::binary);
    if (in) epoch.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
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
  std::ofstream out(folder / "EPOCH", std::ios::binary | std::ios::trunc);
  out << kTtsCacheEpoch;
}

void warm_tts_cache(const SharedSlot<tessoru_tts_kokoro::KokoroTts>& engine,
                    const std::filesystem::path&, const std::vector<std::string>&) {
  if (!engine || !engine->filled()) return;
}

}  // namespace tessoru
