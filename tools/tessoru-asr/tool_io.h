#pragma once
// Output and argument helpers shared by the subcommands.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"

namespace tessoru_asr_tool {

// Prints "ERR <text>" on standard output; answers kFailed.
int fail(std::string_view text);

// A decimal unsigned 32-bit number, the whole text.
std::optional<std::uint32_t> parse_ms(std::string_view text);

// Samples as 32-bit little-endian floats.
bool write_raw(const std::filesystem::path& path, const std::vector<float>& samples);

// Prints one line on standard error.
void note(std::string_view line);

// Flags with a value, flags alone and positional arguments; nothing when an argument is unknown,
// a value is missing or a flag is given twice.
struct Options {
  std::map<std::string, std::string, std::less<>> values;
  std::set<std::string, std::less<>> switches;
  std::vector<std::string> positional;

  const std::string* value(std::string_view flag) const;
  bool has(std::string_view flag) const { return switches.contains(flag); }
};
std::optional<Options> parse_options(Args args, std::set<std::string_view> valued,
                                     std::set<std::string_view> switches);

}  // namespace tessoru_asr_tool
