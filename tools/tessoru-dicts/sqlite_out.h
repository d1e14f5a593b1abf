#pragma once
// A fresh database file written in bulk: no journal and no syncing while it is filled (an
// unfinished file is thrown away, never used), one transaction for all rows.

#include <expected>
#include <filesystem>
#include <string>

#include "store/sqlite_db.h"

namespace tessoru_dicts {

std::expected<tessoru_store::Db, std::string> open_bulk(const std::filesystem::path& path,
                                                        const char* schema);

// Runs SQL without parameters; the error names what was being done.
std::expected<void, std::string> run(tessoru_store::Db& db, const char* sql);

// The error text of a failed statement.
std::string failure(tessoru_store::Db& db);

}  // namespace tessoru_dicts
