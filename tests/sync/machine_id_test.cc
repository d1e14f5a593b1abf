/*
 * Checks that the environment variable TESSORU_TEST_MACHINE_ID sets the machine identifier as
 * given, and that without it two calls on one root return the same non-empty string.
 */
#include "sync/machine_id.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(SyncMachineId, TestHookIsUsedAsGivenAndTheIdIsStable) {
  const auto root = std::filesystem::temp_directory_path() /
                    ("tessoru-machine-id-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  ::setenv("TESSORU_TEST_MACHINE_ID", "desk-two", 1);
  EXPECT_EQ(tessoru::sync::machine_id(root), "desk-two");
  ::unsetenv("TESSORU_TEST_MACHINE_ID");
  // With the variable still set, both calls would merely repeat desk-two.
  const std::string first = tessoru::sync::machine_id(root);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(tessoru::sync::machine_id(root), first);
  std::filesystem::remove_all(root);
}

}  // namespace
