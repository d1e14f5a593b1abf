#include "base/sqlite_setup.h"

#include <sqlite3.h>

#include <mutex>

namespace tessoru_base {

void configure_sqlite() {
  static std::once_flag once;
  std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace tessoru_base
