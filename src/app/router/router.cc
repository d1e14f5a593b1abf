/*
 * Finds the command a call names, decodes its inputs, runs its handler and settles the call's
 * reply with the outcome. Both routing entries look the name up in an index built once by the
 * constructor, then hand over to run, which executes in place or queues a task on the blocking
 * pool according to the command's mode. Either way the work passes through invoke_command, where
 * exceptions become rejections. The index and queued tasks refer to commands by address, so the
 * command table must outlive both.
 */
#include "app/router/router.h"

#include <exception>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/router/command_context.h"
#include "app/state/state_registry.h"
#include "base/task_runtime.h"

namespace tessoru {

namespace {

using tessoru_base::ipc::Call;
using tessoru_base::ipc::Reply;

std::string state_missing_text(std::string_view command) {
  return fmt::format(
      "state not managed for field `state` on command `{}`. You must call `.manage()` before using "
      "this command",
      command);
}

constexpr std::string_view kNoWindow = "current webview is not a WebviewWindow";

// A call without a reply is allowed: its handler has run, and the outcome is discarded.
void settle(const std::shared_ptr<Reply>& reply, Outcome outcome) {
  if (!reply) return;
  if (!outcome) {
    reply->reject(std::move(outcome.error()));
  } else if (outcome->kind == Body::Kind::kBytes) {
    reply->resolve_bytes(std::move(outcome->data));
  } else {
    reply->resolve_json(std::move(outcome->data));
  }
}

// Inputs are gathered in declaration order and the first failure ends the call, so the order of
// params decides which error the page sees. Exceptions are left to invoke_command.
Outcome invoke_unguarded(const Command& command, const Call& call, StateRegistry& states,
                         AppHandle* app, tessoru_base::TaskRuntime* runtime) {
  nlohmann::json args;
  // Stays null for a byte body or an empty one, which tells decode_arg that there are no JSON
  // arguments.
  const nlohmann::json* args_ptr = nullptr;
  bool parsed = false;

  std::vector<std::pair<std::string_view, ArgValue>> values;
  values.reserve(command.params.size());
  std::shared_ptr<AppState> state;
  std::shared_ptr<WindowHandle> window;

  for (const Param& param : command.params) {
    switch (param.kind) {
      case ParamKind::kState:
        state = states.get();
        if (!state) return fail(state_missing_text(command.name));
        break;
      // A null application handle is not rejected here; Invocation::app() throws only if the
      // handler asks for it.
      case ParamKind::kApp:
        break;
      case ParamKind::kWindow:
        // An empty window label, a missing application and an unknown label all leave window null
        // and share one rejection.
        if (!call.window.empty() && app != nullptr) window = app->window(call.window);
        if (!window) return fail(std::string(kNoWindow));
        break;
      default: {
        // The body is parsed once, at the first ordinary parameter, so a command taking only
        // context inputs never looks at it. A malformed body is therefore reported under that
        // first parameter's key.
        if (!parsed && !call.body_is_bytes) {
          parsed = true;
          if (!call.body.empty()) {
            auto parsed_args = parse_arguments(call.body);
            if (!parsed_args) {
              return fail(fmt::format("invalid args `{}` for command `{}`: {}", param.key,
                                      command.name, "the arguments are not valid JSON"));
            }
            args = std::move(*parsed_args);
            args_ptr = &args;
          }
        }
        auto value = decode_arg(command.name, param, args_ptr, call.body_is_bytes);
        if (!value) return fail(std::move(value.error()));
        values.emplace_back(param.key, std::move(*value));
        break;
      }
    }
  }

  // Checked after decoding, so bad arguments are reported ahead of a missing handler.
  if (command.handler == nullptr)
    return fail(fmt::format("command {} is not built yet", command.name));
  Invocation invocation(command, std::move(values), std::move(state), app, std::move(window),
                        runtime);
  return command.handler(invocation);
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

Outcome invoke_command(const Command& command, const Call& call, StateRegistry& states,
                       AppHandle* app, tessoru_base::TaskRuntime* runtime) {
  // An undeclared key k read by command c, for example, is rejected as "command c failed: command
  // c has no argument k".
  try {
    return invoke_unguarded(command, call, states, app, runtime);
  } catch (const std::exception& e) {
    return fail(fmt::format("command {} failed: {}", command.name, e.what()));
  } catch (...) {
    return fail(fmt::format("command {} failed", command.name));
  }
}

Router::Router(Options options, TableGiven) : options_(std::move(options)) {
  if (options_.states == nullptr) options_.states = &app_state_registry();
  if (options_.runtime == nullptr) options_.runtime = &tessoru_base::TaskRuntime::global();
  index_.reserve(options_.table.size());
  // Stores pointers into the table; emplace keeps the first entry when a name occurs twice.
  for (const Command& command : options_.table) index_.emplace(command.name, &command);
}

const Command* Router::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : it->second;
}

// True means the command was found, not that it succeeded or, for an async one, that it has
// finished.
bool Router::route(Call call) {
  const Command* command = find(call.name);
  if (command == nullptr) return false;
  run(*command, call);
  return true;
}

void Router::route_or_reject(Call call) {
  const Command* command = find(call.name);
  if (command == nullptr) {
    if (call.reply) call.reply->reject(command_not_found_text(call.name));
    return;
  }
  run(*command, call);
}

void Router::run(const Command& command, Call& call) {
  if (command.mode != Mode::kAsync) {
    // Runs on the caller's thread, so the reply is settled before routing returns and a slow
    // handler holds the caller up.
    settle(call.reply,
           invoke_command(command, call, *options_.states, options_.app.get(), options_.runtime));
    return;
  }
  try {
    // The whole task runs on the blocking pool: its handler waits for dialogs, network requests and
    // inference, and a wait there never holds up the fixed worker pool.
    options_.runtime->spawn_blocking([&command, call = std::move(call), states = options_.states,
                                      app = options_.app, runtime = options_.runtime]() {
      settle(call.reply, invoke_command(command, call, *states, app.get(), runtime));
    });
  } catch (...) {
    // The task was never queued; its reply, dropped with it, rejects the call.
  }
}

}  // namespace tessoru
