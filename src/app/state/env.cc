/*
 * Walks the suffix list and fills gaps in the environment from the legacy names; a failed write
 * ends the process, so start-up never continues with a value silently dropped.
 */
#include "app/state/env.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/state/log.h"

namespace tessoru {

void copy_legacy_env() {
  for (std::string_view suffix : kLegacyEnvSuffixes) {
    const std::string current = "TESSORU_" + std::string(suffix);
    if (std::getenv(current.c_str()) != nullptr) continue;
    const std::string legacy = "TESSOR_" + std::string(suffix);
    const char* value = std::getenv(legacy.c_str());
    if (value == nullptr) continue;
    if (::setenv(current.c_str(), value, 1) != 0) {
      std::perror("setenv");
      std::abort();
    }
    // Until init_log has opened the file, this reaches standard error only.
    log_line("[tessoru] 沿用旧环境变量 TESSOR_{}(请改成 TESSORU_{})", suffix, suffix);
  }
}

}  // namespace tessoru
