#pragma once
// The built-in configuration: identity and version, the main window, the content security policy,
// the capability of the windows, the updater settings and the icons. Fixed at build time, built
// once at start-up, read-only for the life of the process.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/capability.h"
#include "shell/window.h"

namespace tessoru {

class PageAssetTable;

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
};

struct WindowCapability {
  std::vector<std::string> windows;   // whole-label glob patterns
  std::vector<std::string> webviews;  // none named
  bool local_only = true;             // pages the application serves itself
  std::vector<std::string> permissions;
  tessoru_shell::Capability shell() const { return {windows, permissions, local_only}; }
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // the release manifest's URL (none when no server is set)
  std::string pubkey;                  // Base64 of the minisign public-key text
  // {"endpoints": [...], "pubkey": "..."}
  nlohmann::ordered_json to_json() const;
};

struct IconImage {
  int width = 0;
  int height = 0;
  std::string rgba;  // width * height * 4 bytes
};

struct BuiltinConfig {
  std::string product_name;
  std::string version_text;
  SemanticVersion version;
  std::string identifier;
  std::string component_name;
  std::string authors;
  std::string description;
  std::vector<tessoru_shell::WindowSpec> windows;
  std::string content_policy;
  bool bridge_global = true;
  std::vector<WindowCapability> capabilities;
  UpdaterSettings updater;
  std::vector<std::string> bundle_icons;

  // The default window icon: 32 x 32 RGBA, decoded on first use from the application icon.
  const IconImage& default_window_icon() const;
};

// Parses "MAJOR.MINOR.PATCH"; nothing for any other text.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Builds the record (no failure of its own).
BuiltinConfig make_builtin_config();

// The process's record, built on first use.
const BuiltinConfig& builtin_config();

// Materialises the configuration together with the embedded page table (start-up runs this once,
// on its own thread, before the event loop).
struct GeneratedContext {
  const BuiltinConfig& config;
  const PageAssetTable& assets;
};
GeneratedContext generate_context();

}  // namespace tessoru
