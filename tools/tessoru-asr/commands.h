#pragma once
// The subcommands of tessoru-asr. Each takes the arguments after its name and answers the exit
// status: 0 done, 1 the operation failed (reported as "ERR <text>"), 2 usage error.

#include <span>
#include <string_view>

namespace tessoru_asr_tool {

using Args = std::span<const std::string_view>;

inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

int decode_command(Args args);
int fbank_command(Args args);
int split_command(Args args);
int join_command(Args args);
int recognise_command(Args args);
int denoise_command(Args args);
int transcribe_command(Args args);
int refine_command(Args args);
// In the executable only: they stand on the application's transcription cache.
int cache_key_command(Args args);
int cache_doc_command(Args args);

}  // namespace tessoru_asr_tool
