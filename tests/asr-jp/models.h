#pragma once
// The stand-in recogniser and denoiser models generated at build time, and audio they react to.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "assets/file_map.h"
#include "fixtures/build_dirs.h"

namespace tessoru_asr_test {

inline std::filesystem::path model_dir(const std::string& folder) {
  return tessoru_test::binary_dir() / "fixtures" / "asr-models" / folder;
}

// The folder's files as the file map of an opened archive.
inline tessoru_assets::FileMap file_map(const std::string& folder) {
  tessoru_assets::FileMap map;
  for (const auto& entry : std::filesystem::directory_iterator(model_dir(folder))) {
    std::ifstream in(entry.path(), std::ios::binary);
    map[entry.path().filename().string()] =
        std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  return map;
}

// Uniform noise of amplitude 0.5 over [from, to) samples, silence elsewhere: the stand-in
// joiner emits on the loud frames.
inline std::vector<float> noise_bursts(std::size_t total,
                                       std::vector<std::pair<std::size_t, std::size_t>> on,
                                       unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  std::vector<float> x(total, 0.0f);
  for (auto [from, to] : on)
    for (std::size_t i = from; i < to && i < total; ++i) x[i] = d(rng);
  return x;
}

}  // namespace tessoru_asr_test
