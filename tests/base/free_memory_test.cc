#include "base/free_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

// Many small blocks freed below a block still in use: the allocator keeps their pages unless they
// are given back.
TEST(GiveBackFreeMemory, FreedSmallBlocksLeaveTheResidentSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own free memory";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own free memory";
#endif
#endif
  constexpr std::size_t kBlocks = 64 * 1024, kBlock = 1024;  // 64 MiB
  std::vector<std::unique_ptr<char[]>> blocks;
  blocks.reserve(kBlocks);
  for (std::size_t i = 0; i < kBlocks; ++i) {
    blocks.emplace_back(new char[kBlock]);
    std::memset(blocks.back().get(), 1, kBlock);
  }
  auto pin = std::make_unique<char[]>(kBlock);  // keeps the heap's top in use
  blocks.clear();
  blocks.shrink_to_fit();
  const long before = resident_kib();
  tessoru_base::give_back_free_memory();
  const long after = resident_kib();
  EXPECT_LT(after, before - 32 * 1024) << before << " KiB before, " << after << " KiB after";
  pin[0] = 0;
}
