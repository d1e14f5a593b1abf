#pragma once
// The command table: every command the page can call, bound to the handler of its domain.
//
// Binding a handler is filling the `handler` of its entry in command_table.cc; a command left
// with a null handler is rejected with "command {name} is not built yet".

#include <span>

#include "app/router/command.h"

namespace tessoru {

// The whole table, in a fixed order.
std::span<const Command> command_table();

}  // namespace tessoru
