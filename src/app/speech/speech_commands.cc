#include "app/speech/speech_commands.h"

#include <vector>

#include "app/router/records.h"
#include "app/state/app_state.h"
#include "core/clock.h"
#include "store/sqlite_store.h"

namespace tessoru::speech_commands {

Outcome speak(Invocation&) {
  return fail("发音模型尚未就绪或资源缺失");
}

}  // namespace tessoru::speech_commands
