#include "app/transcribe/asr_commands.h"

#include <atomic>

#include "app/state/app_state.h"
#include "assets/paths.h"

namespace tessoru::asr_commands {

Outcome asr_state(Invocation& inv) {
  const auto& flag = inv.state().asr_running;
  return answer(flag && flag->load(std::memory_order_acquire));
}

Outcome asr_model_ready(Invocation& inv) {
  return answer(tessoru_assets::model_source("asr-jp", inv.state().data_root).has_value());
}

}  // namespace tessoru::asr_commands
