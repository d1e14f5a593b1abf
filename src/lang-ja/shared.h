#pragma once
// The process-wide analyser: a set-once slot filled by the loader thread.
//
// Readers never wait: `shared` answers nothing while the slot is still empty ("loading") and after
// the dictionary failed to load ("failed"); the slot changes exactly once and is never emptied.

#include <cstdint>
#include <filesystem>

#include "lang-ja/japanese_provider.h"

namespace tessoru_lang_ja {

inline constexpr std::uint8_t kSharedLoading = 0;
inline constexpr std::uint8_t kSharedFailed = 1;
inline constexpr std::uint8_t kSharedReady = 2;

// Fills the slot with a provider loaded from `dir`, or with nothing when loading fails (the error
// is dropped). When the slot is already filled nothing changes. Answers the slot's provider or
// null.
const JapaneseProvider* init_shared(const std::filesystem::path& dir);

// The provider once the slot holds one; null while loading and after a failure.
const JapaneseProvider* shared();

// kSharedLoading, kSharedFailed or kSharedReady.
std::uint8_t shared_state();

}  // namespace tessoru_lang_ja
