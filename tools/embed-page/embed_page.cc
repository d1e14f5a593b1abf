// Generates the embedded page-asset table: every file of the given folders compressed with Brotli,
// a minimal perfect hash over their keys, the SHA-256 policy sources of every script file and of
// every inline script of the HTML pages, and the style-nonce placeholder written into each inline
// style element. The output is a C++ source defining one `tessoru::PageAssetData` and a blob file
// it includes with `.incbin`.
//
//   tessoru-embed-page --name NAME --out FILE.cc --blob FILE.bin [--dir DIR=PREFIX]... [--file PATH=KEY]...

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/state/page_asset_table.h"

namespace fs = std::filesystem;

namespace {

struct Asset {
  std::string key;
  std::string raw;
  std::string compressed;
};

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "tessoru-embed-page: " << message << '\n';
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string brotli(const std::string& raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
  std::size_t size = out.size();
  // The best quality costs seconds per megabyte; the few large files get a quicker one.
  const int quality = raw.size() > (1u << 20) ? 9 : BROTLI_MAX_QUALITY;
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             raw.size(), reinterpret_cast<const uint8_t*>(raw.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    fail("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string sha256_source(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

// Finds the end of the start tag beginning at `at` ("<style" or "<script").
std::size_t tag_end(const std::string& html, std::size_t at) {
  std::size_t end = html.find('>', at);
  if (end == std::string::npos) fail("unterminated tag in a page");
  return end;
}

// Gives every inline style element the nonce placeholder.
std::string add_style_nonces(std::string html) {
  const std::string attribute = std::string(" nonce=\"") + std::string(tessoru::kStyleNoncePlaceholder) + "\"";
  for (std::size_t at = html.find("<style"); at != std::string::npos; at = html.find("<style", at + 1)) {
    const char next = at + 6 < html.size() ? html[at + 6] : '>';
    if (next != '>' && next != ' ' && next != '\n' && next != '\t') continue;
    const std::size_t end = tag_end(html, at);
    const std::string tag = html.substr(at, end - at);
    if (tag.find("nonce=") == std::string::npos) html.insert(at + 6, attribute);
  }
  return html;
}

// The policy sources of the page's inline scripts, in document order.
std::vector<std::string> inline_script_hashes(const std::string& html) {
  std::vector<std::string> out;
  for (std::size_t at = html.find("<script"); at != std::string::npos; at = html.find("<script", at + 1)) {
    const std::size_t end = tag_end(html, at);
    const std::string tag = html.substr(at, end - at);
    if (tag.find(" src=") != std::string::npos || tag.find("\nsrc=") != std::string::npos) continue;
    const std::size_t close = html.find("</script>", end);
    if (close == std::string::npos) fail("unterminated inline script in a page");
    out.push_back(sha256_source(std::string_view(html).substr(end + 1, close - end - 1)));
  }
  return out;
}

std::string c_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void add_file(std::map<std::string, Asset>& assets, const fs::path& path, const std::string& key) {
  if (!key.starts_with('/')) fail("keys start with '/': " + key);
  Asset asset{key, read_file(path), {}};
  if (ends_with(key, ".html")) asset.raw = add_style_nonces(std::move(asset.raw));
  assets[key] = std::move(asset);
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) fail("libsodium did not start");
  std::string name, out_path, blob_path;
  std::map<std::string, Asset> assets;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value after " + arg);
      return argv[++i];
    };
    if (arg == "--name") {
      name = value();
    } else if (arg == "--out") {
      out_path = value();
    } else if (arg == "--blob") {
      blob_path = value();
    } else if (arg == "--dir" || arg == "--file") {
      const std::string mapping = value();
      const auto eq = mapping.rfind('=');
      if (eq == std::string::npos) fail(arg + " wants PATH=KEY");
      const fs::path path = mapping.substr(0, eq);
      std::string prefix = mapping.substr(eq + 1);
      if (arg == "--file") {
        add_file(assets, path, prefix);
        continue;
      }
      if (!fs::is_directory(path)) continue;  // an absent folder adds nothing
      if (!prefix.ends_with('/')) prefix += '/';
      for (const auto& entry : fs::recursive_directory_iterator(path)) {
        if (!entry.is_regular_file()) continue;
        const std::string rel = fs::relative(entry.path(), path).generic_string();
        if (rel.starts_with('.') || rel.find("/.") != std::string::npos) continue;
        add_file(assets, entry.path(), prefix + rel);
      }
    } else {
      fail("unknown argument " + arg);
    }
  }
  if (name.empty() || out_path.empty() || blob_path.empty()) fail("--name, --out and --blob are required");

  std::vector<Asset*> list;
  for (auto& [key, asset] : assets) list.push_back(&asset);
  {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < count; ++t) {
      workers.emplace_back([&] {
        for (std::size_t i; (i = next++) < list.size();) list[i]->compressed = brotli(list[i]->raw);
      });
    }
    for (auto& w : workers) w.join();
  }

  // Minimal perfect hash by hash-and-displace: buckets by the first hash, the largest placed first,
  // each given the first displacement that sends all its keys to free slots.
  const std::size_t n = std::max<std::size_t>(list.size(), 1);
  const std::size_t buckets = std::max<std::size_t>(n / 2, 1);
  std::vector<std::vector<Asset*>> by_bucket(buckets);
  for (Asset* a : list) by_bucket[tessoru::page_asset_hash(a->key, 0) % buckets].push_back(a);
  std::vector<std::size_t> order(buckets);
  for (std::size_t i = 0; i < buckets; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return by_bucket[a].size() > by_bucket[b].size(); });
  std::vector<std::uint32_t> displacement(buckets, 0);
  std::vector<Asset*> slots(n, nullptr);
  for (std::size_t b : order) {
    if (by_bucket[b].empty()) continue;
    for (std::uint32_t d = 1;; ++d) {
      std::vector<std::size_t> taken;
      bool ok = true;
      for (Asset* a : by_bucket[b]) {
        const std::size_t s = tessoru::page_asset_hash(a->key, d) % n;
        if (slots[s] || std::find(taken.begin(), taken.end(), s) != taken.end()) {
          ok = false;
          break;
        }
        taken.push_back(s);
      }
      if (!ok) {
        if (d > 10'000'000) fail("no perfect hash found");
        continue;
      }
      for (std::size_t k = 0; k < taken.size(); ++k) slots[taken[k]] = by_bucket[b][k];
      displacement[b] = d;
      break;
    }
  }

  std::string blob;
  std::vector<std::size_t> offsets(n, 0);
  for (std::size_t s = 0; s < n; ++s) {
    if (!slots[s]) continue;
    offsets[s] = blob.size();
    blob += slots[s]->compressed;
  }
  {
    std::ofstream out(blob_path, std::ios::binary | std::ios::trunc);
    out.write(blob.data(), static_cast<std::streamsize>(blob.size()));
    if (!out) fail("cannot write " + blob_path);
  }

  const std::string blob_symbol = "tessoru_page_blob_" + name;
  const std::string blob_file = fs::absolute(blob_path).string();
  if (blob_file.find_first_of("\"\\\n") != std::string::npos) fail("unusable blob path " + blob_file);
  std::ostringstream body;
  body << "// Generated by tessoru-embed-page; do not edit.\n"
       << "// blob " << sha256_source(blob) << "\n"
       << "#include \"app/state/page_asset_table.h\"\n\n"
       << "__asm__(\".section .rodata\\n.balign 16\\n.global " << blob_symbol << "\\n.hidden "
       << blob_symbol << "\\n" << blob_symbol << ":\\n.incbin \\\"" << blob_file
       << "\\\"\\n.byte 0\\n.previous\\n\");\n\n"
       << "extern \"C\" const char " << blob_symbol << "[];\n\nnamespace {\n\n";
  body << "constexpr tessoru::PageAssetData::Entry kEntries[] = {\n";
  for (std::size_t s = 0; s < n; ++s) {
    if (!slots[s]) {
      body << "  {{}, 0, 0, 0},\n";
      continue;
    }
    body << "  {" << c_string(slots[s]->key) << ", " << offsets[s] << ", " << slots[s]->compressed.size()
         << ", " << slots[s]->raw.size() << "},\n";
  }
  body << "};\n\nconstexpr std::uint32_t kDisplacement[] = {";
  for (std::size_t b = 0; b < buckets; ++b) body << (b ? ", " : "") << displacement[b];
  body << "};\n\nconstexpr std::string_view kScriptHashes[] = {\n";
  std::size_t script_count = 0;
  for (Asset* a : list) {
    if (ends_with(a->key, ".js") || ends_with(a->key, ".mjs")) {
      body << "  " << c_string(sha256_source(a->raw)) << ",  // " << a->key << "\n";
      ++script_count;
    }
  }
  if (!script_count) body << "  {},\n";
  body << "};\n\nconstexpr tessoru::PageAssetData::PageHash kPageHashes[] = {\n";
  std::size_t page_count = 0;
  for (Asset* a : list) {
    if (!ends_with(a->key, ".html")) continue;
    for (const auto& h : inline_script_hashes(a->raw)) {
      body << "  {" << c_string(a->key) << ", " << c_string(h) << "},\n";
      ++page_count;
    }
  }
  if (!page_count) body << "  {{}, {}},\n";
  body << "};\n\n}  // namespace\n\n"
       << "extern const tessoru::PageAssetData tessoru_page_assets_" << name << " = {\n"
       << "  " << blob_symbol << ",\n"
       << "  {kEntries, " << (list.empty() ? 0 : n) << "},\n"
       << "  {kDisplacement, " << buckets << "},\n"
       << "  {kScriptHashes, " << script_count << "},\n"
       << "  {kPageHashes, " << page_count << "},\n"
       << "};\n";
  const std::string text = body.str();
  // Rewrite only when the text changed, so an unchanged table is not compiled again.
  std::ifstream old(out_path, std::ios::binary);
  std::ostringstream old_text;
  old_text << old.rdbuf();
  if (!old || old_text.str() != text) {
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) fail("cannot write " + out_path);
  }
  return 0;
}
