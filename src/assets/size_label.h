#pragma once
// How the asset messages write a byte count: "1 GiB", "4 MiB", "64 KiB" or "100 B".

#include <cstdint>
#include <string>

namespace tessoru_assets {

std::string size_label(std::uint64_t bytes);

}  // namespace tessoru_assets
