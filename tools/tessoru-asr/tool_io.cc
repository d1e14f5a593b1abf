/*
 * Carries the subcommands' arguments in and their results out. Errors go to standard output as ERR
 * lines, notes to standard error and samples to a file without a header. Parsing problems come
 * back as an empty optional, which leaves the choice of message to the caller.
 */
#include "tool_io.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <fstream>

namespace tessoru_asr_tool {

int fail(std::string_view text) {
  std::printf("ERR %.*s\n", static_cast<int>(text.size()), text.data());
  return kFailed;
}

std::optional<std::uint32_t> parse_ms(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes no leading space or sign and reports overflow, so "4294967296" is refused. It
  // stops quietly at the first non-digit, so comparing end is what refuses "12ms".
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

bool write_raw(const std::filesystem::path& path, const std::vector<float>& samples) {
  // Samples are written as the machine holds them; tessoru builds for little-endian machines.
  static_assert(std::endian::native == std::endian::little);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(float)));
  // Flushing pushes buffered bytes out before the state is read; a failed open or write shows up
  // here as false.
  return static_cast<bool>(out.flush());
}

void note(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

const std::string* Options::value(std::string_view flag) const {
  const auto at = values.find(flag);
  return at == values.end() ? nullptr : &at->second;
}

std::optional<Options> parse_options(Args args, std::set<std::string_view> valued,
                                     std::set<std::string_view> switches) {
  Options out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (valued.contains(arg)) {
      // The next argument is taken as the value whatever it looks like: "--model --quick" stores
      // "--quick".
      if (i + 1 == args.size() || out.values.contains(arg)) return std::nullopt;
      out.values.emplace(std::string(arg), std::string(args[++i]));
    } else if (switches.contains(arg)) {
      if (!out.switches.emplace(arg).second) return std::nullopt;
    } else if (arg.starts_with("--")) {
      return std::nullopt;
    } else {
      out.positional.emplace_back(arg);
    }
  }
  return out;
}

}  // namespace tessoru_asr_tool
