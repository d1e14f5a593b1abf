// tessoru-text: the subtitle, sentence and text-decoding steps on files, from a shell.
//
//   tessoru-text cues SUBTITLE [TRANSLATION]   the cues (with translations) as a JSON array
//   tessoru-text sentences FILE                the sentences as a JSON array
//   tessoru-text decode FILE                   the decoded text as UTF-8
//   tessoru-text find VIDEO [NATIVE]           the subtitle and translation beside VIDEO ("-":
//   none)
//
// Exit status 0; 1 with a message on standard error when a file cannot be read; 2 on usage errors.

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "core/sentence.h"
#include "media/cues.h"
#include "media/decode_text.h"
#include "media/read_file.h"
#include "media/subtitle_find.h"

namespace {

namespace fs = std::filesystem;
namespace json = tessoru_base::json;

constexpr int kUnreadable = 1;
constexpr int kUsage = 2;

int usage(std::string_view problem) {
  std::cerr << "tessoru-text: " << problem << "\n"
            << "usage: tessoru-text cues SUBTITLE [TRANSLATION]\n"
            << "       tessoru-text sentences FILE\n"
            << "       tessoru-text decode FILE\n"
            << "       tessoru-text find VIDEO [NATIVE]\n";
  return kUsage;
}

// The decoded text of a file, or nothing after saying why on standard error.
std::optional<std::string> read_text(const std::string& path) {
  const auto bytes = tessoru::media::read_file(path);
  if (!bytes) {
    std::cerr << "tessoru-text: cannot read " << path << ": " << bytes.error().message() << "\n";
    return std::nullopt;
  }
  return tessoru::media::decode_text(*bytes);
}

int cues(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return usage("cues takes SUBTITLE [TRANSLATION]");
  const auto subtitle = read_text(args[0]);
  if (!subtitle) return kUnreadable;
  std::optional<std::string> translation;
  if (args.size() == 2) {
    translation = read_text(args[1]);
    if (!translation) return kUnreadable;
  }
  json::Writer w;
  w.begin_array();
  for (const auto& c : tessoru::media::cues_for(*subtitle, translation)) {
    w.begin_object();
    w.field("start_ms", c.cue.start_ms);
    w.field("end_ms", c.cue.end_ms);
    w.field("text", c.cue.text);
    w.field("speaker", c.cue.speaker);
    w.field_if("tr", c.tr);
    w.end_object();
  }
  w.end_array();
  std::cout << w.str() << "\n";
  return 0;
}

int sentences(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage("sentences takes FILE");
  const auto text = read_text(args[0]);
  if (!text) return kUnreadable;
  json::Writer w;
  w.begin_array();
  for (const auto& s : tessoru_core::sentence::split(*text)) {
    w.begin_object();
    w.field("text", s.text);
    w.field("para", s.para);
    w.field("char_start", s.char_start);
    w.end_object();
  }
  w.end_array();
  std::cout << w.str() << "\n";
  return 0;
}

int decode(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage("decode takes FILE");
  const auto text = read_text(args[0]);
  if (!text) return kUnreadable;
  std::cout << *text;
  return 0;
}

int find(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return usage("find takes VIDEO [NATIVE]");
  const fs::path video = args[0];
  const std::string native = args.size() == 2 ? args[1] : "zh";
  const auto line = [](const std::optional<fs::path>& p) { return p ? p->string() : "-"; };
  std::cout << line(tessoru::media::find_subtitle(video)) << "\n"
            << line(tessoru::media::find_translation(video, native)) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("no command");
  const std::string_view command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "cues") return cues(args);
  if (command == "sentences") return sentences(args);
  if (command == "decode") return decode(args);
  if (command == "find") return find(args);
  return usage("unknown command");
}
