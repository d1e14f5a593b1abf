#pragma once
// The command router: matches a call's name against the command table and runs the command.
//
// Names match byte for byte over their whole length (no case folding, no prefixes, no aliases).
// A sync command is decoded, run and settled before `route` returns; an async command is handed to
// the task runtime and settled when it is done. No exception leaves `route` or an async task: a
// handler that throws has its call rejected with the exception's text.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/router/command.h"
#include "base/ipc.h"

namespace tessoru_base {
class TaskRuntime;
}

namespace tessoru {

class AppHandle;
class StateRegistry;

// The rejection the shell gives a call that no command matches.
std::string command_not_found_text(std::string_view name);

class Router {
 public:
  struct Options {
    StateRegistry* states = nullptr;               // default: app_state_registry()
    std::shared_ptr<AppHandle> app;                // required for commands that use `app`/`window`
    tessoru_base::TaskRuntime* runtime = nullptr;  // default: TaskRuntime::global()
    std::span<const Command> table;                // default: the application's command table
  };

  // Defined beside the command table (app/boot/router_table.cc): only the boot layer knows every
  // domain, so only it can stand in for an empty table.
  explicit Router(Options options);

  // Hands the call to its command and answers true, or answers false (leaving the call unsettled)
  // when no command has that name. Called on the main thread.
  bool route(tessoru_base::ipc::Call call);

  // Routes the call, rejecting it with "Command {} not found" when no command matches.
  void route_or_reject(tessoru_base::ipc::Call call);

  const Command* find(std::string_view name) const;

 private:
  struct TableGiven {};
  // `options.table` as it is, empty or not.
  Router(Options options, TableGiven);

  void run(const Command& command, tessoru_base::ipc::Call& call);

  Options options_;
  std::unordered_map<std::string_view, const Command*> index_;
};

// Runs one command on the calling thread: decodes its parameters in order, calls its handler and
// answers the outcome (never throws). Exposed for tests and the async path.
Outcome invoke_command(const Command& command, const tessoru_base::ipc::Call& call,
                       StateRegistry& states, AppHandle* app, tessoru_base::TaskRuntime* runtime);

}  // namespace tessoru
