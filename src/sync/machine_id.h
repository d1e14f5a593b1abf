#pragma once
// The machine identifier: a stable string per computer that tags this machine's statistics in the
// cloud and its feedback messages.
//
// A digest of the system's machine id (never the id itself); without one, a random identifier
// created once and kept in the file `machine-id` of the data root. TESSORU_TEST_MACHINE_ID, when
// set and not empty, is used exactly as given (tests give two data roots two machines).

#include <filesystem>
#include <string>

namespace tessoru::sync {

// Never empty.
std::string machine_id(const std::filesystem::path& data_root);

}  // namespace tessoru::sync
