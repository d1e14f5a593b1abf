#pragma once
// Time-outs and size caps of the asset server's traffic. The defaults are the application's; tests
// shorten them.

#include <chrono>
#include <cstdint>

namespace tessoru_assets {

struct Limits {
  std::chrono::milliseconds connect_timeout{15'000};
  // A transfer moving fewer than `low_speed_bytes` a second for `low_speed_time` is abandoned,
  // also while it waits for the response headers.
  std::uint32_t low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{30};
  // The manifest request as a whole.
  std::chrono::milliseconds manifest_timeout{30'000};
  std::uint64_t manifest_bytes = std::uint64_t{1} << 20;  // 1 MiB
  std::uint64_t download_bytes = std::uint64_t{4} << 30;  // one archive: 4 GiB
  std::uint64_t unpack_bytes = std::uint64_t{8} << 30;    // one unpacked tar: 8 GiB
};

}  // namespace tessoru_assets
