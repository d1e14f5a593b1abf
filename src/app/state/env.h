#pragma once
// Environment variables of the product's earlier name (TESSOR_*), copied once at start-up, before
// any thread exists, into the current names (TESSORU_*) when only the legacy one is set.

#include <array>
#include <string_view>

namespace tessoru {

inline constexpr std::array<std::string_view, 13> kLegacyEnvSuffixes = {
    "DICT",       "DICT_ZH",      "UNIDIC",           "ACCENT",      "GRAMMAR",
    "TTS_MODEL",  "VOICE_MODEL",  "ASR_MODEL",        "ASSETS_BASE", "ASSETS_DIR",
    "UPDATE_URL", "SUPABASE_URL", "SUPABASE_ANON_KEY"};

// For each suffix in order: when TESSORU_<suffix> is unset (an empty value counts as set) and
// TESSOR_<suffix> is set, copies the value byte for byte and logs the rename hint. Not thread-safe
// (it writes the environment); call it before starting any thread.
void copy_legacy_env();

}  // namespace tessoru
