/*
 * Answers a window's request for a page file: the URL is reduced to a table key, the body found
 * there is given a content type, and an HTML page also gets a content security policy made for
 * this one load. serve_page_request drives these steps. complete_policy changes the page and the
 * policy together, because the nonces in the header must be the ones just written into the HTML.
 * No state is kept here between requests.
 */
#include "app/window/page_assets.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "app/state/builtin_config.h"
#include "base/digest.h"
#include "base/unicode.h"
#include "shell/application.h"

namespace tessoru {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes, then reads the bytes as UTF-8 (invalid sequences become U+FFFD).
std::string percent_decode(std::string_view text) {
  // Escapes are turned into raw bytes first and read as UTF-8 only at the end, since one character
  // may be spread over several escapes: "%E4%B8%AD" is three bytes but one character. A "%"
  // without two hex digits after it is kept as it is, so "100%" comes through unchanged.
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return tessoru_base::unicode::to_utf8(tessoru_base::unicode::code_points(bytes));
}

// Wants a dot right before `ext`: "app.js" matches "js", but "appjs" and a bare "js" do not. The
// comparison is case-sensitive.
bool has_extension(std::string_view path, std::string_view ext) {
  return path.size() > ext.size() && path.ends_with(ext) && path[path.size() - ext.size() - 1] == '.';
}

// The type told by the body's first bytes; "" when they say nothing.
std::string_view sniff_type(std::string_view body) {
  struct Magic {
    std::size_t at;
    std::string_view bytes;
    std::string_view type;
  };
  // Signatures holding zero bytes need their length spelled out: a view made from a plain literal
  // ends at the first zero, so an entry starting with one would be empty and match every body.
  static constexpr std::array<Magic, 11> kMagic = {{
      {0, std::string_view("\x89PNG\r\n\x1a\n", 8), "image/png"},
      {0, std::string_view("\xff\xd8\xff", 3), "image/jpeg"},
      {0, "GIF8", "image/gif"},
      {8, "WEBP", "image/webp"},
      {0, "%PDF-", "application/pdf"},
      {0, "wOFF", "font/woff"},
      {0, "wOF2", "font/woff2"},
      {0, "OTTO", "font/otf"},
      {0, std::string_view("\x00\x01\x00\x00\x00", 5), "font/ttf"},
      {0, std::string_view("\x00\x00\x01\x00", 4), "image/vnd.microsoft.icon"},
      {4, "ftyp", "video/mp4"},
  }};
  for (const auto& m : kMagic) {
    if (body.size() >= m.at + m.bytes.size() && body.substr(m.at, m.bytes.size()) == m.bytes) {
      return m.type;
    }
  }
  return {};
}

std::string_view type_by_extension(std::string_view path) {
  struct Ext {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr std::array<Ext, 17> kTypes = {{
      {"css", "text/css; charset=utf-8"},
      {"less", "text/css; charset=utf-8"},
      {"sass", "text/css; charset=utf-8"},
      {"styl", "text/css; charset=utf-8"},
      {"csv", "text/csv"},
      {"html", "text/html; charset=utf-8"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain; charset=utf-8"},
      // The PDF viewer's binary character maps and Type 1 standard fonts: never typed as a page,
      // or a bridge that marks up pages would change their bytes.
      {"bcmap", "application/octet-stream"},
      {"pfb", "application/x-font-type1"},
  }};
  for (const auto& t : kTypes) {
    if (has_extension(path, t.ext)) return t.type;
  }
  if (has_extension(path, "bin")) return "application/octet-stream";
  return "text/html; charset=utf-8";
}

// Writes 64 random bits as a decimal number. Digits need no escaping in an HTML attribute or in a
// policy source, so the same text serves in both.
std::string fresh_nonce() {
  const std::string bytes = tessoru_base::random_bytes(8);
  std::uint64_t value = 0;
  std::memcpy(&value, bytes.data(), sizeof value);
  return fmt::format("{}", value);
}

// Replaces every occurrence of `placeholder` with its own fresh nonce; answers the nonces.
std::vector<std::string> replace_nonces(std::string& html, std::string_view placeholder) {
  std::vector<std::string> nonces;
  for (std::size_t at = html.find(placeholder); at != std::string::npos;
       at = html.find(placeholder, at)) {
    nonces.push_back(fresh_nonce());
    html.replace(at, placeholder.size(), nonces.back());
    // Moves on by the nonce's length, not the placeholder's, so the search resumes right after the
    // inserted text.
    at += nonces.back().size();
  }
  return nonces;
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> out;
  std::size_t at = 0;
  while (at <= policy.size()) {
    std::size_t end = policy.find(';', at);
    if (end == std::string_view::npos) end = policy.size();
    std::vector<std::string> words;
    std::string_view part = policy.substr(at, end - at);
    for (std::size_t i = 0; i < part.size();) {
      while (i < part.size() && part[i] == ' ') ++i;
      std::size_t j = part.find(' ', i);
      if (j == std::string_view::npos) j = part.size();
      if (j > i) words.emplace_back(part.substr(i, j - i));
      i = j;
    }
    if (!words.empty()) out.push_back({words.front(), {words.begin() + 1, words.end()}});
    // When no ";" is left, `end` is the size, so this passes it and ends the loop. After a closing
    // ";" one empty piece is still read; it has no words and is dropped.
    at = end + 1;
  }
  return out;
}

// Finds the first directive of that name or appends an empty one. The reference points into
// `policy` and holds only until the vector grows.
Directive& directive(std::vector<Directive>& policy, std::string_view name) {
  for (auto& d : policy) {
    if (d.name == name) return d;
  }
  policy.push_back({std::string(name), {}});
  return policy.back();
}

void add_sources(std::vector<Directive>& policy, std::string_view name, const std::vector<std::string>& nonces,
                 const std::vector<std::string>& hashes) {
  // Creating the directive without need would end its fallback to default-src.
  if (nonces.empty() && hashes.empty()) return;
  Directive& d = directive(policy, name);
  // A directive created just now has no sources, so 'self' keeps the page's own files allowed
  // beside the nonces and hashes.
  if (std::find(d.sources.begin(), d.sources.end(), "'self'") == d.sources.end()) d.sources.insert(d.sources.begin(), "'self'");
  for (const auto& n : nonces) d.sources.push_back(fmt::format("'nonce-{}'", n));
  for (const auto& h : hashes) d.sources.push_back(h);
}

tessoru_shell::HttpResponse not_found(std::string_view path) {
  return {500, {{"Content-Type", "text/plain; charset=utf-8"}}, fmt::format("asset not found: {}", path)};
}

}  // namespace

// With the policy "default-src 'self'" and a page whose one script placeholder became 42, and no
// hashes, the answer is "default-src 'self'; script-src 'self' 'nonce-42'". No style-src is added,
// as there was no style placeholder. The changed `html` must be the body sent with this header.
std::string complete_policy(std::string_view policy, std::string& html, const std::vector<std::string>& hashes) {
  auto directives = parse_policy(policy);
  const auto script_nonces = replace_nonces(html, kScriptNoncePlaceholder);
  add_sources(directives, "script-src", script_nonces, hashes);
  const auto style_nonces = replace_nonces(html, kStyleNoncePlaceholder);
  add_sources(directives, "style-src", style_nonces, {});
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += ' ' + s;
  }
  return out;
}

tessoru_shell::HttpResponse serve_page_request(const PageAssetTable& table, std::string_view policy,
                                               std::string_view url, std::string_view origin) {
  // 1. The path below the page origin; any other origin gives the empty path.
  std::string_view rest = url.substr(0, url.find_first_of("?#"));
  std::string_view raw_path;
  // The origin must be followed by "/" or the end, so that an origin ending in ":80" does not
  // match a URL with ":8080".
  if (rest.starts_with(origin) && (rest.size() == origin.size() || rest[origin.size()] == '/')) {
    raw_path = rest.substr(origin.size());
  }
  // 2. One trailing "/" off, decoded; empty means the main page.
  if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
  // Decoding comes after the query and fragment are cut off, so an escaped "?" or "#" stays part
  // of the file name.
  std::string path = percent_decode(raw_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.starts_with('/')) {
    path.erase(0, 1);
  }
  const std::string key = "/" + path;
  // 3./4. The key, then its page forms, then the main page.
  std::optional<std::string> body;
  std::string found;
  // A request for "/docs/?q=1" has become the key "/docs" by now and is tried as "/docs",
  // "/docs.html", "/docs/index.html" and at last "/index.html".
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if ((body = table.find(candidate))) {
      found = candidate;
      break;
    }
  }
  if (!body) return not_found(path);

  tessoru_shell::HttpResponse response;
  std::string_view type = path.ends_with(".svg") ? std::string_view() : sniff_type(*body);
  if (type.empty()) type = type_by_extension(path);
  response.headers.emplace_back("Content-Type", std::string(type));
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  // 5. Pages carry the policy completed for this load.
  if (found.ends_with(".html")) {
    // `found`, not `path`, decides here, so a page reached through a fallback candidate carries
    // the policy too.
    std::string html = tessoru_base::unicode::to_utf8(tessoru_base::unicode::code_points(*body));
    response.headers.emplace_back("Content-Security-Policy", complete_policy(policy, html, table.script_hashes(found)));
    *body = std::move(html);
  }
  response.body = std::move(*body);
  return response;
}

tessoru_shell::HttpResponse serve_page_request(std::string_view url, std::string_view origin) {
  return serve_page_request(PageAssetTable::embedded(), builtin_config().content_policy, url, origin);
}

}  // namespace tessoru
