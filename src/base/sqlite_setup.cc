#include "base/sqlite_setup.h"

#include <sqlite3.h>

#include <mutex>

namespace tessoru_base {

void configure_sqlite() {
  static std::once_flag once;
  std::call_once(once, [] {
    (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // A write to a word also writes the count of due words (a trigger), so each such statement
    // keeps the pages it changes in a statement journal until it ends. By default that journal
    // moves to a temporary file past 64 KiB and stays a file for the rest of the transaction,
    // which made an import of 50,000 words write it 570,000 times. A few MiB in memory hold any
    // statement of one word.
    (void)sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, 4 << 20);
  });
}

}  // namespace tessoru_base
