#pragma once
// Where every model and dictionary lives, whether it is already on disk, and in which form a model
// is present. Stateless: every call reads the environment and the file system afresh, so all of it
// is safe to call from any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tessoru_assets {

namespace fs = std::filesystem;

// Debian's compiled UniDic for MeCab (package unidic-mecab), used when no other complete copy is
// found.
inline constexpr std::string_view kSystemUnidic = "/var/lib/mecab/dic/unidic";

// The resolved location of every model and dictionary. No field is empty; a path need not exist.
struct Paths {
  fs::path voice;    // pronunciation-scorer model directory
  fs::path asr;      // speech-recogniser model directory
  fs::path tts;      // speech-synthesis model directory
  fs::path jmdict;   // JMdict database file
  fs::path accent;   // pitch-accent database file
  fs::path grammar;  // grammar-point database file
  fs::path unidic;   // compiled UniDic directory

  bool operator==(const Paths&) const = default;
};

// Where one model lives: a plain model directory, or one enciphered archive file.
struct ModelSource {
  struct Dir {
    fs::path path;
    bool operator==(const Dir&) const = default;
  };
  struct Enc {
    fs::path path;
    bool operator==(const Enc&) const = default;
  };
  std::variant<Dir, Enc> value;

  bool is_dir() const { return std::holds_alternative<Dir>(value); }
  bool is_enc() const { return std::holds_alternative<Enc>(value); }
  const fs::path& path() const {
    return is_dir() ? std::get<Dir>(value).path : std::get<Enc>(value).path;
  }
  bool operator==(const ModelSource&) const = default;
};

// True when the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view s);

// The value of a path variable when it overrides: set, valid UTF-8 and not empty.
std::optional<std::string> path_override(const char* variable);

// TESSORU_ASSETS_DIR when it overrides, else data_root/assets/v1.
fs::path assets_root(const fs::path& data_root);

// True when the path's metadata can be read (symbolic links followed); any error counts as absent.
bool path_exists(const fs::path& path);

// The first candidate when it exists, otherwise the second.
fs::path first_existing(const fs::path& first, const fs::path& second);

// True when `dir` holds MeCab's compiled dictionary files.
bool unidic_complete(const fs::path& dir);

// Every path, from its variable or the first existing of the working-directory and assets-root
// candidates. UniDic falls back to `system_unidic` when the chosen folder is not complete and the
// system copy is.
Paths resolve(const fs::path& data_root, const fs::path& system_unidic = fs::path(kSystemUnidic));

// Whether the named asset is on disk for these paths.
bool present(std::string_view name, const Paths& paths, const fs::path& root);

// The model directory (preferred) or enciphered archive of "jp-speech", "kokoro" or "asr-jp".
std::optional<ModelSource> model_source(std::string_view name, const fs::path& data_root);

// The 16-character asset code: the start of the SHA-256 of the name.
std::string code(std::string_view name);

// The enciphered archive of the named asset in the assets root.
fs::path archive_path(std::string_view name, const fs::path& root);

}  // namespace tessoru_assets
