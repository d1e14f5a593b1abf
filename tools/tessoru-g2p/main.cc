// tessoru-g2p: the phonemizer from the command line, one output line per TEXT.
//
//   tessoru-g2p [--no-analyser] kana TEXT...                      numbers read in kana
//   tessoru-g2p [--no-analyser] voice NAME TEXT...                the converter's clauses, joined
//   tessoru-g2p [--no-analyser] phonemize LANG TOKENIZER_JSON TEXT...   the engine's phonemes
//
// The Japanese analyser is loaded from the UniDic folder the application would use for $HOME
// (so TESSORU_UNIDIC and Debian's UniDic apply) unless --no-analyser is given. A failed line reads
// "ERR <message>". Exit status 1 when any line failed, 2 on usage errors, 0 otherwise.

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "assets/paths.h"
#include "lang-ja/shared.h"
#include "tts-kokoro/numbers_to_kana.h"
#include "tts-kokoro/phonemizer.h"
#include "tts-kokoro/text_to_phonemes.h"
#include "tts-kokoro/vocab.h"

namespace {

namespace fs = std::filesystem;
namespace tk = tessoru_tts_kokoro;

constexpr int kFailedLine = 1;
constexpr int kUsage = 2;

int usage(std::string_view problem) {
  std::cerr << "tessoru-g2p: " << problem << "\n"
            << "usage: tessoru-g2p [--no-analyser] kana TEXT...\n"
            << "       tessoru-g2p [--no-analyser] voice NAME TEXT...\n"
            << "       tessoru-g2p [--no-analyser] phonemize LANG TOKENIZER_JSON TEXT...\n";
  return kUsage;
}

std::optional<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    return fs::path(pw->pw_dir);
  }
  return std::nullopt;
}

void load_analyser() {
  const auto home = home_dir();
  if (!home) {
    std::cerr << "tessoru-g2p: no home directory; the Japanese analyser is not loaded\n";
    return;
  }
  const fs::path unidic = tessoru_assets::resolve(*home / ".tessoru").unidic;
  if (!tessoru_lang_ja::init_shared(unidic)) {
    std::cerr << "tessoru-g2p: cannot load UniDic from " << unidic.string() << "\n";
  }
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

// Prints one line per text; answers whether every line succeeded.
template <class F>
bool each_text(const std::vector<std::string>& texts, F&& line) {
  bool ok = true;
  for (const std::string& text : texts) {
    const std::expected<std::string, std::string> out = line(text);
    if (out) {
      std::cout << *out << "\n";
    } else {
      std::cout << "ERR " << out.error() << "\n";
      ok = false;
    }
  }
  return ok;
}

std::expected<std::string, std::string> voice_line(const std::string& voice,
                                                   const std::string& text) {
  auto clauses = tk::g2p::espeak_compat::text_to_phonemes(text, voice, /*remove_markers=*/true);
  if (!clauses) return std::unexpected(clauses.error().display());
  std::string joined;
  for (const std::string& clause : *clauses) joined += clause;
  return joined;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool analyser = true;
  if (!args.empty() && args.front() == "--no-analyser") {
    analyser = false;
    args.erase(args.begin());
  }
  if (args.empty()) return usage("missing subcommand");
  const std::string sub = args.front();
  args.erase(args.begin());

  bool ok = true;
  if (sub == "kana") {
    ok = each_text(args, [](const std::string& text) -> std::expected<std::string, std::string> {
      return tk::numbers_to_kana(text);
    });
  } else if (sub == "voice") {
    if (args.empty()) return usage("voice needs a NAME");
    if (analyser) load_analyser();
    const std::string voice = args.front();
    args.erase(args.begin());
    ok = each_text(args, [&](const std::string& text) { return voice_line(voice, text); });
  } else if (sub == "phonemize") {
    if (args.size() < 2) return usage("phonemize needs LANG and TOKENIZER_JSON");
    const std::string lang = args[0];
    const auto json = read_file(args[1]);
    if (!json) return usage("cannot read " + args[1]);
    const auto vocab = tk::parse_vocab_str(*json);
    if (!vocab) return usage(vocab.error());
    if (analyser) load_analyser();
    args.erase(args.begin(), args.begin() + 2);
    ok = each_text(args, [&](const std::string& text) -> std::expected<std::string, std::string> {
      auto phonemes = tk::g2p::phonemizer::phonemize(text, lang, *vocab);
      if (!phonemes) return std::unexpected(phonemes.error().message);
      return *phonemes;
    });
  } else {
    return usage("unknown subcommand " + sub);
  }
  return ok ? 0 : kFailedLine;
}
