// decode, fbank, split and join: the audio front end.

#include "commands.h"
#include "tool_io.h"

#include "asr-jp/decode.h"
#include "asr-jp/fbank.h"
#include "asr-jp/segment.h"
#include "base/json_writer.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

namespace tessoru_asr_tool {
namespace {

namespace decode = tessoru_asr_jp::decode;
namespace segment = tessoru_asr_jp::segment;

// Without a precision, to_chars gives the shortest decimal that reads back as the same float,
// whatever the locale. 32 bytes hold any such text, so ec is not consulted. No terminator is
// written, so the text ends at the returned pointer.
void append_float(std::string& line, float v) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  line.append(buffer, end);
}

}  // namespace

int decode_command(Args args) {
  // The flag is accepted only after the file: "a.wav --out x.raw" passes, "--out x.raw a.wav" is a
  // usage error.
  if (args.size() != 1 && !(args.size() == 3 && args[1] == "--out")) return kUsage;
  auto samples = decode::decode_to_16k_mono(std::string(args[0]));
  if (!samples) return fail(samples.error());
  if (args.size() == 3 && !write_raw(args[2], *samples))
    return fail("cannot write " + std::string(args[2]));
  std::printf("OK %zu\n", samples->size());
  return kOk;
}

int fbank_command(Args args) {
  if (args.size() != 1) return kUsage;
  auto samples = decode::decode_to_16k_mono(std::string(args[0]));
  if (!samples) return fail(samples.error());
  const auto features = tessoru_asr_jp::fbank::compute(*samples);
  std::string out = "frames " + std::to_string(features.frames) + "\n";
  for (std::size_t t = 0; t < features.frames; ++t) {
    // The values lie flat, frame after frame, so bin m of frame t sits at t * kMelBins + m, and
    // each output line is one frame.
    for (std::size_t m = 0; m < tessoru_asr_jp::fbank::kMelBins; ++m) {
      if (m > 0) out += ' ';
      append_float(out, features.values[t * tessoru_asr_jp::fbank::kMelBins + m]);
    }
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kOk;
}

int split_command(Args args) {
  if (args.size() != 1) return kUsage;
  auto samples = decode::decode_to_16k_mono(std::string(args[0]));
  if (!samples) return fail(samples.error());
  for (const auto& chunk : segment::split(*samples))
    std::printf("%u %u\n", chunk.start_ms, chunk.end_ms);
  return kOk;
}

int join_command(Args args) {
  if (args.size() != 2) return kUsage;
  const auto start = parse_ms(args[0]);
  const auto end = parse_ms(args[1]);
  // A malformed bound ends the command before standard input is read.
  if (!start || !end) return kUsage;
  std::vector<std::string> tokens;
  std::vector<std::uint32_t> times;
  std::string line;
  for (std::size_t number = 1; std::getline(std::cin, line); ++number) {
    // getline leaves the '\r' of a CRLF ending in place, and parse_ms would then refuse the number
    // because it must match to the end of the text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The last tab separates the time, so the text may hold tabs itself: "a<TAB>b<TAB>120" gives
    // the token "a<TAB>b" and 120 ms.
    const auto tab = line.rfind('\t');
    const auto ms =
        tab == std::string::npos ? std::nullopt : parse_ms(std::string_view(line).substr(tab + 1));
    // A blank line has no tab and fails here too. The join runs after the loop, so a bad line
    // means no utterance has been printed.
    if (!ms) return fail("line " + std::to_string(number) + ": expected <text><TAB><ms>");
    tokens.push_back(line.substr(0, tab));
    times.push_back(*ms);
  }
  for (const auto& u : segment::join(tokens, times, *start, *end))
    std::printf("%s\n", tessoru_base::json::to_json(u).c_str());
  return kOk;
}

}  // namespace tessoru_asr_tool
