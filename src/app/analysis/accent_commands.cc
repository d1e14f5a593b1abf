#include "app/analysis/accent_commands.h"

#include <string>

#include "accent/accent_dict.h"
#include "accent/accent_pattern.h"
#include "app/state/app_state.h"
#include "lang-ja/shared.h"

namespace tessoru::accent_commands {

// An empty list while the analyser is loading or after it failed; every pitch is null while the
// accent dictionary is absent.
Outcome accent_pattern(Invocation& inv) {
  const AppState& state = inv.state();
  const auto* dict = state.accent ? state.accent->get() : nullptr;
  return answer(
      tessoru::accent_pattern(inv.get<std::string>("text"), tessoru_lang_ja::shared(), dict));
}

}  // namespace tessoru::accent_commands
