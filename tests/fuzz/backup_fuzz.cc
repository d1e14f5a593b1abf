// The learning-backup reader on any bytes: whatever it accepts is written back into a backup that
// reads again as the same records.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/backup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto backup = tessoru_store::read_backup(text);
  if (!backup) return 0;
  const auto written = tessoru_store::write_backup(*backup);
  const auto again = tessoru_store::read_backup(written);
  if (!again || !(*again == *backup)) __builtin_trap();
  return 0;
}
