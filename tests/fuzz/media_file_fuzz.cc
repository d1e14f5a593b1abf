// Media files of any bytes through the whole decoding path (our byte source, FFmpeg's demuxers
// and decoders, mixing, resampling): it answers samples or a sentence, never anything else.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "asr-jp/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An in-memory file, opened by path like any other.
  const int fd = memfd_create("media", MFD_CLOEXEC);
  if (fd < 0) return 0;
  for (std::size_t at = 0; at < size;) {
    const ssize_t wrote = write(fd, data + at, size - at);
    if (wrote <= 0) break;
    at += static_cast<std::size_t>(wrote);
  }
  const auto samples =
      tessoru_asr_jp::decode::decode_to_16k_mono("/proc/self/fd/" + std::to_string(fd));
  close(fd);
  if (!samples && samples.error().empty()) __builtin_trap();
  return 0;
}
