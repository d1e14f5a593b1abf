/*
 * Gives a running handler checked access to its decoded arguments and context, and words the
 * failure of its blocking work. A missing input throws ArgAccessError, which invoke_command turns
 * into a rejection.
 */
#include "app/router/invoke.h"

#include <fmt/format.h>

#include "app/router/command.h"

namespace tessoru {

std::string_view Invocation::name() const {
  return command_.name;
}

// A linear scan over the decoded arguments. The router stores one entry per declared argument, so
// falling through means an undeclared key, not a value the page left out.
const ArgValue& Invocation::find(std::string_view key) const {
  for (const auto& [k, v] : args_) {
    if (k == key) return v;
  }
  throw ArgAccessError(fmt::format("command {} has no argument {}", command_.name, key));
}

AppState& Invocation::state() const {
  if (!state_)
    throw ArgAccessError(fmt::format("command {} does not take the state", command_.name));
  return *state_;
}

AppHandle& Invocation::app() const {
  if (app_ == nullptr)
    throw ArgAccessError(fmt::format("command {} has no application handle", command_.name));
  return *app_;
}

WindowHandle& Invocation::window() const {
  if (!window_)
    throw ArgAccessError(fmt::format("command {} does not take the window", command_.name));
  return *window_;
}

tessoru_base::TaskRuntime& Invocation::runtime() const {
  return runtime_ != nullptr ? *runtime_ : tessoru_base::TaskRuntime::global();
}

// Async commands already occupy a pool thread, so blocking() runs their work in place.
bool Invocation::on_blocking_pool() const {
  return command_.mode == Mode::kAsync;
}

// A template that fmt refuses falls back to the bare text, so the original failure still reaches
// the page.
std::string Invocation::abnormal_text(std::string_view what) const {
  if (command_.abnormal.empty()) return std::string(what);
  try {
    return fmt::format(fmt::runtime(command_.abnormal), what);
  } catch (...) {
    return std::string(what);
  }
}

}  // namespace tessoru
