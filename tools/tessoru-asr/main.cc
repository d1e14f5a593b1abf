// tessoru-asr: the recogniser's pieces, one subcommand each, for checking them from a shell.

#include "commands.h"

#include <cstdio>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsageText =
    "usage: tessoru-asr decode FILE [--out RAW]\n"
    "       tessoru-asr fbank FILE\n"
    "       tessoru-asr split FILE\n"
    "       tessoru-asr join SEG_START_MS SEG_END_MS   (lines <text><TAB><ms> on standard input)\n"
    "       tessoru-asr recognise --model DIR FILE\n"
    "       tessoru-asr denoise --model DIR FILE --out RAW\n"
    "       tessoru-asr transcribe --model DIR [--quick] FILE\n"
    "       tessoru-asr refine --model DIR --from MS FILE   (cue objects as JSON on standard "
    "input)\n"
    "       tessoru-asr cache-key FILE   (the file's transcription cache key, or none)\n"
    "       tessoru-asr cache-doc        (a cache document on standard input, written back)\n";

// The name is compared with the first argument, and run receives only what follows it.
struct Command {
  std::string_view name;
  int (*run)(tessoru_asr_tool::Args);
};

// A new subcommand needs a row here and its own lines in kUsageText, which is not built from this
// table.
constexpr Command kCommands[] = {
    {"decode", tessoru_asr_tool::decode_command},
    {"fbank", tessoru_asr_tool::fbank_command},
    {"split", tessoru_asr_tool::split_command},
    {"join", tessoru_asr_tool::join_command},
    {"recognise", tessoru_asr_tool::recognise_command},
    {"denoise", tessoru_asr_tool::denoise_command},
    {"transcribe", tessoru_asr_tool::transcribe_command},
    {"refine", tessoru_asr_tool::refine_command},
    {"cache-key", tessoru_asr_tool::cache_key_command},
    {"cache-doc", tessoru_asr_tool::cache_doc_command},
};

}  // namespace

// Dispatches on the first argument. args drops the program name and subspan(1) drops the
// subcommand name, so "split a.wav" reaches split_command as the single argument "a.wav". The
// views point into argv and the vector, both of which outlive the call.
int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!args.empty()) {
    for (const Command& command : kCommands) {
      if (command.name != args[0]) continue;
      const int status = command.run(tessoru_asr_tool::Args(args).subspan(1));
      // Commands report wrong arguments only by returning kUsage; the help text is printed here,
      // on standard error, which keeps it out of the results.
      if (status == tessoru_asr_tool::kUsage) std::fputs(kUsageText, stderr);
      return status;
    }
  }
  // Reached with no argument or with a name that matches no row.
  std::fputs(kUsageText, stderr);
  return tessoru_asr_tool::kUsage;
}
