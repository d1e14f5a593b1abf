#pragma once
// Why a media file could not be opened, in one sentence for the learner: the container its header
// looks like, its extension and size, and what to do about it.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tessoru_asr_jp::decode {

// The closing advice of most failure messages.
inline constexpr std::string_view kAdvice =
    "转成 MP4 再拖进来(格式工厂、HandBrake 都行),或者配一份字幕文件。";

// How many header bytes the diagnosis looks at.
inline constexpr std::size_t kSniffBytes = 400;

// "{extension} · {size} MB": the extension lower-cased with its dot, or "无扩展名"; the size in
// megabytes with one decimal, 0.0 when the file's metadata cannot be read.
std::string describe_file(const std::filesystem::path& path);

// The message for a file whose container could not be probed, from its first header bytes (at
// most `kSniffBytes` are looked at), its description and the prober's error text.
std::string diagnose(std::span<const std::uint8_t> header, std::string_view description,
                     std::string_view probe_error);

// Reads the file's header again (what can be read; nothing when it cannot be opened) and answers
// `diagnose` for it.
std::string sniff(const std::filesystem::path& path, std::string_view probe_error);

}  // namespace tessoru_asr_jp::decode
