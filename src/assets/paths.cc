/*
 * Works out where models and dictionaries live and whether they are on disk. Each path comes from
 * its environment variable when that overrides, else from a candidate relative to the working
 * directory, else from the assets root. resolve gathers these into one Paths, which present and
 * model_source probe for telltale files; for models, an archive named by a hash of the asset name
 * also counts. present takes paths and root separately, so both need to come from the same
 * data_root to agree.
 */
#include "assets/paths.h"

#include "base/digest.h"
#include "base/unicode.h"

#include <array>
#include <cstdlib>
#include <system_error>

namespace tessoru_assets {
bool valid_utf8(std::string_view s) {
  return tessoru_base::unicode::is_valid_utf8(s);
}

namespace {

fs::path from_override(const char* variable, const fs::path& first, const fs::path& second) {
  // An override is taken without checking that it exists, so a mistyped variable does not fall
  // back to the two candidates.
  if (auto v = path_override(variable)) return fs::path(*v);
  return first_existing(first, second);
}

constexpr std::array<const char*, 5> kUnidicFiles = {"dicrc", "sys.dic", "matrix.bin", "char.bin",
                                                     "unk.dic"};

}  // namespace

std::optional<std::string> path_override(const char* variable) {
  const char* v = std::getenv(variable);
  if (v == nullptr || *v == '\0') return std::nullopt;
  std::string value(v);
  if (!valid_utf8(value)) return std::nullopt;
  return value;
}

fs::path assets_root(const fs::path& data_root) {
  if (auto v = path_override("TESSORU_ASSETS_DIR")) return fs::path(*v);
  return data_root / "assets" / "v1";
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  // fs::status sets ec for a missing file too, so ec alone decides; a dangling symbolic link
  // counts as absent.
  return !ec;
}

fs::path first_existing(const fs::path& first, const fs::path& second) {
  return path_exists(first) ? first : second;
}

bool unidic_complete(const fs::path& dir) {
  for (const char* f : kUnidicFiles) {
    if (!path_exists(dir / f)) return false;
  }
  return true;
}

Paths resolve(const fs::path& data_root, const fs::path& system_unidic) {
  const fs::path root = assets_root(data_root);
  Paths p;
  p.voice = from_override("TESSORU_VOICE_MODEL", "models/jp-speech", root / "jp-speech");
  p.asr = from_override("TESSORU_ASR_MODEL", "models/asr-jp", root / "asr-jp");
  p.tts = from_override("TESSORU_TTS_MODEL", "models/kokoro", root / "kokoro");
  p.jmdict =
      from_override("TESSORU_DICT", fs::path("dict") / "jmdict.db", root / "dict" / "jmdict.db");
  p.accent =
      from_override("TESSORU_ACCENT", fs::path("dict") / "accent.db", root / "dict" / "accent.db");
  p.grammar = from_override("TESSORU_GRAMMAR", fs::path("dict") / "grammar.db",
                            root / "dict" / "grammar.db");
  p.unidic = from_override("TESSORU_UNIDIC", fs::path("dict") / "unidic", root / "unidic");
  // This also replaces an incomplete folder named by TESSORU_UNIDIC. An empty system_unidic turns
  // the fallback off, and when both copies are incomplete the chosen path stays.
  if (!unidic_complete(p.unidic) && !system_unidic.empty() && unidic_complete(system_unidic)) {
    p.unidic = system_unidic;
  }
  return p;
}

fs::path archive_path(std::string_view name, const fs::path& root) {
  return root / (code(name) + ".enc");
}

bool present(std::string_view name, const Paths& paths, const fs::path& root) {
  if (name == "jp-speech")
    return path_exists(paths.voice / "model.onnx") || path_exists(archive_path(name, root));
  if (name == "asr-jp")
    return path_exists(paths.asr / "tokens.txt") || path_exists(archive_path(name, root));
  if (name == "kokoro")
    return path_exists(paths.tts / "model.onnx") || path_exists(archive_path(name, root));
  if (name == "dict")
    return path_exists(paths.jmdict) && path_exists(paths.accent) && path_exists(paths.grammar);
  if (name == "dict-zh") {
    // The variable is decisive: when it names a missing file, the two places below are not tried.
    if (auto v = path_override("TESSORU_DICT_ZH")) return path_exists(fs::path(*v));
    return path_exists(paths.jmdict.parent_path() / "zh-ja.db") ||
           path_exists(root / "dict" / "zh-ja.db");
  }
  if (name == "unidic") return unidic_complete(paths.unidic);
  return false;
}

std::optional<ModelSource> model_source(std::string_view name, const fs::path& data_root) {
  const Paths paths = resolve(data_root);
  const fs::path root = assets_root(data_root);
  fs::path dir;
  const char* marker = nullptr;
  if (name == "kokoro") {
    dir = paths.tts;
    marker = "model.onnx";
  } else if (name == "jp-speech") {
    dir = paths.voice;
    marker = "model.onnx";
  } else if (name == "asr-jp") {
    dir = paths.asr;
    marker = "tokens.txt";
  } else {
    return std::nullopt;
  }
  // An existing directory is not enough: without its marker file the archive is tried instead.
  if (path_exists(dir / marker)) return ModelSource{ModelSource::Dir{dir}};
  fs::path enc = archive_path(name, root);
  if (path_exists(enc)) return ModelSource{ModelSource::Enc{enc}};
  return std::nullopt;
}

std::string code(std::string_view name) {
  // Keeps 16 of 64 hexadecimal digits, the first 8 bytes of the digest. archive_path names files
  // by it, so a change here would leave stored archives unfound.
  return tessoru_base::digest_hex(name).substr(0, 16);
}

}  // namespace tessoru_assets
