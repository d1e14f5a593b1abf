/*
 * Assembles the process-wide configuration record from literals and build-time macros, with the
 * version parsed from its text and the updater endpoint derived from the server macro.
 * make_builtin_config does the assembly; builtin_config keeps one result in a function-local
 * static, so the first caller builds it and later callers share the reference. The window icon
 * stays out of that assembly and is decoded from the page assets when first asked for.
 * generate_context pairs the shared record with the embedded page table.
 */
#include "app/state/builtin_config.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <charconv>
#include <mutex>

#include "app/state/page_asset_table.h"

#ifndef TESSORU_UPDATE_SERVER
#define TESSORU_UPDATE_SERVER ""
#endif
#ifndef TESSORU_UPDATE_PUBKEY
#define TESSORU_UPDATE_PUBKEY ""
#endif

namespace tessoru {
namespace {

// Adjacent literals join into one string, so each directive except the last must keep its closing
// "; ".
constexpr const char* kContentPolicy =
    "default-src 'self'; "
    "connect-src 'self' tessoru-ipc: tessoru-ipc://localhost; "
    "worker-src 'self' blob:; "
    "img-src 'self' blob: data:; "
    "media-src 'self' blob: data: http://127.0.0.1:*; "
    "style-src 'self' 'unsafe-inline'; "
    "script-src 'self'";

// The shell's page commands a window may call: event listening and emitting, application and
// window queries; nothing that changes a window or the application.
const std::vector<std::string>& granted_commands() {
  static const std::vector<std::string> granted = {
      "shell|app.name",           "shell|app.version",         "shell|app.identifier",
      "shell|app.shell_version",  "shell|event.listen",        "shell|event.unlisten",
      "shell|event.emit",         "shell|event.emit_to",       "shell|window.list",
      "shell|window.title",       "shell|window.inner_size",   "shell|window.outer_size",
      "shell|window.scale_factor", "shell|window.is_maximized", "shell|window.is_minimized",
      "shell|window.is_focused",  "shell|window.is_visible",   "shell|window.is_resizable",
      "shell|window.is_decorated", "shell|window.toggle_maximize",
  };
  return granted;
}

}  // namespace

nlohmann::ordered_json UpdaterSettings::to_json() const {
  nlohmann::ordered_json out;
  out["endpoints"] = endpoints;
  out["pubkey"] = pubkey;
  return out;
}

// Each pass of the loop reads one number, with a dot required before the second and third. "0.5.6"
// gives {0, 5, 6}; "01.2.3" fails on the leading zero, "1.2" on the absent dot and "1.2.3-beta" on
// the text left at the end. A number too large for 64 bits makes from_chars report an error, so it
// is refused, not wrapped.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
    if (at == end || (*at == '0' && at + 1 != end && at[1] >= '0' && at[1] <= '9')) return std::nullopt;
    auto [next, ec] = std::from_chars(at, end, *parts[i]);
    if (ec != std::errc()) return std::nullopt;
    at = next;
  }
  if (at != end) return std::nullopt;
  return v;
}

BuiltinConfig make_builtin_config() {
  BuiltinConfig c;
  c.product_name = "tessoru";
  c.version_text = "0.5.6";
  // Dereferenced without a check, so the version literal must stay three plain numbers joined by
  // dots.
  c.version = *parse_semantic_version(c.version_text);
  c.identifier = "com.tessoru.app";
  c.component_name = "tessoru";

  tessoru_shell::WindowSpec main;
  main.label = "main";
  main.page = "index.html";
  main.title = c.product_name;
  main.width = 1000;
  main.height = 800;
  main.min_width = 760;
  main.min_height = 560;
  main.center = true;
  c.windows.push_back(main);

  c.content_policy = kContentPolicy;
  c.bridge_global = true;
  c.capabilities.push_back({{"main", "perm"}, {}, true, granted_commands()});

  const std::string server = TESSORU_UPDATE_SERVER;
  if (!server.empty()) {
    // Strips trailing slashes first, so a server ending in "//" still gets a single slash before
    // "releases".
    std::string base = server;
    while (base.ends_with('/')) base.pop_back();
    c.updater.endpoints.push_back(base + "/releases/latest-linux.json");
  }
  c.updater.pubkey = TESSORU_UPDATE_PUBKEY;
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns"};
  return c;
}

const BuiltinConfig& builtin_config() {
  static const BuiltinConfig config = make_builtin_config();
  return config;
}

// The static's initialiser runs once, and a failure is kept too: if the asset is absent or cannot
// be decoded, this and later calls give an empty 0 x 0 image.
const IconImage& BuiltinConfig::default_window_icon() const {
  static const IconImage icon = [] {
    IconImage out;
    const auto png = find_page_asset("/app-icon.png");
    if (!png) return out;
    GInputStream* stream = g_memory_input_stream_new_from_data(png->data(), static_cast<gssize>(png->size()), nullptr);
    GdkPixbuf* full = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    if (!full) return out;
    GdkPixbuf* small = gdk_pixbuf_scale_simple(full, 32, 32, GDK_INTERP_BILINEAR);
    g_object_unref(full);
    if (!small) return out;
    // With alpha present, rgba is the same object as small; otherwise it is a new one, hence the
    // conditional release below.
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(small) ? small : gdk_pixbuf_add_alpha(small, FALSE, 0, 0, 0);
    out.width = 32;
    out.height = 32;
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    // Copies row by row because the stride may exceed the 128 bytes of pixels in a row; the result
    // is 32 * 128 = 4096 packed bytes.
    for (int y = 0; y < 32; ++y) out.rgba.append(reinterpret_cast<const char*>(pixels + y * stride), 32 * 4);
    if (rgba != small) g_object_unref(rgba);
    g_object_unref(small);
    return out;
  }();
  return icon;
}

GeneratedContext generate_context() { return {builtin_config(), PageAssetTable::embedded()}; }

}  // namespace tessoru
