// The transcription cache from the shell: a file's media key, and a cache document read strictly
// and written back in the writer's form.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "app/transcribe/asr_cache_doc.h"
#include "app/transcribe/media_key.h"
#include "commands.h"
#include "tool_io.h"

namespace tessoru_asr_tool {

int cache_key_command(Args args) {
  if (args.size() != 1) return kUsage;
  const auto key = tessoru::asr_media_key(std::string(args[0]));
  std::printf("%s\n", key ? key->c_str() : "none");
  return kOk;
}

int cache_doc_command(Args args) {
  if (!args.empty()) return kUsage;
  const std::string text(std::istreambuf_iterator<char>(std::cin), {});
  const auto doc = tessoru::read_asr_cache_doc(text);
  if (!doc) return fail(doc.error());
  std::printf("%s\n", tessoru::write_asr_cache_doc(*doc).c_str());
  return kOk;
}

}  // namespace tessoru_asr_tool
