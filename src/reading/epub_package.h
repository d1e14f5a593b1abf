#pragma once
// What an EPUB reader needs of its container and package documents, found by plain text search
// as the books in the wild write them.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessoru::doc {

// The `full-path` of the first rootfile tag of META-INF/container.xml.
std::optional<std::string> package_path(std::string_view container);

// Item id → href of the package's manifest; a later id replaces an earlier one.
std::map<std::string, std::string> manifest_map(std::string_view package);

// The item ids of the package's spine, in reading order.
std::vector<std::string> spine_order(std::string_view package);

}  // namespace tessoru::doc
