#pragma once
// One entry of the command table: a command the page can call, with its parameters in declaration
// order, how it runs, what it answers and how it fails. The table itself is bound in
// app/boot/command_table.cc, the one file that knows every domain.
//
// A command whose handler is not bound yet stays in the table with its full parameter list, so its
// arguments are decoded as usual; it is then rejected with "command {name} is not built yet".

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/router/args.h"
#include "app/router/invoke.h"

namespace tessoru {

enum class Mode : std::uint8_t {
  kSync,        // decoded and run on the main thread, settled before the router returns
  kAsync,       // a task on the runtime, settled when it is done
  kSyncThread,  // as kSync; the handler starts a thread of its own and reports by events
};

enum class Failure : std::uint8_t {
  kNever,    // the handler itself never fails
  kMessage,  // the handler may reject with a user-facing message
};

using Handler = Outcome (*)(Invocation&);

struct Command {
  std::string_view name;
  std::vector<Param> params;  // JSON arguments and context inputs, in declaration order
  Mode mode = Mode::kSync;
  std::string_view answer;  // what the command answers, for readers of the table
  Failure failure = Failure::kNever;
  // For async commands whose blocking work can end abnormally: the rejection text, "{}" standing
  // for the failure's text; empty when the handler chooses a placeholder answer instead.
  std::string_view abnormal;
  Handler handler = nullptr;  // null: not built yet

  bool needs(ParamKind kind) const {
    for (const auto& p : params) {
      if (p.kind == kind) return true;
    }
    return false;
  }
};

}  // namespace tessoru
