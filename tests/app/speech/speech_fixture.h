#pragma once
// The echo speech engine in a slot of its own, a fresh cache folder per test, and readers of what
// the cache folder holds.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "fixtures/kokoro_fixtures.h"
#include "fixtures/mini_unidic.h"
#include "jmdict/dict_fixtures.h"
#include "lang-ja/shared.h"
#include "tts-kokoro/kokoro_tts.h"

namespace tessoru_test {

using EngineSlot = tessoru::SharedSlot<tessoru_tts_kokoro::KokoroTts>;

inline EngineSlot engine_slot(const std::string& model) {
  auto slot = std::make_shared<tessoru_base::OnceSlot<tessoru_tts_kokoro::KokoroTts>>();
  auto engine = tessoru_tts_kokoro::KokoroTts::load(kokoro_fixture(model));
  EXPECT_TRUE(engine) << engine.error();
  if (engine) slot->set(std::make_shared<tessoru_tts_kokoro::KokoroTts>(std::move(*engine)));
  return slot;
}

inline EngineSlot empty_slot() {
  return std::make_shared<tessoru_base::OnceSlot<tessoru_tts_kokoro::KokoroTts>>();
}

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The names in `dir` with extension `ext` (".pcm", ".tmp").
inline std::vector<std::string> files_with(const std::filesystem::path& dir,
                                           const std::string& ext) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.path().extension() == ext) names.push_back(e.path().filename().string());
  }
  return names;
}

// Japanese cases need the analyser on Debian's UniDic.
inline bool japanese_ready() {
  if (!have_debian_unidic()) return false;
  return tessoru_lang_ja::init_shared(debian_unidic_dir()) != nullptr;
}

}  // namespace tessoru_test
