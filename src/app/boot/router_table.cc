// The router's stand-in for an empty table: the application's own command table.

#include <utility>

#include "app/boot/command_table.h"
#include "app/router/router.h"

namespace tessoru {

Router::Router(Options options)
    : Router(
          [&] {
            if (options.table.empty()) options.table = command_table();
            return std::move(options);
          }(),
          TableGiven{}) {}

}  // namespace tessoru
