// The page table and page serving, over tables generated from small fixture folders.

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "app/state/builtin_config.h"
#include "app/window/page_assets.h"
#include "base/digest.h"

// Declared outside the unnamed namespace, since inside it the names would refer to other objects,
// local to this test.
extern const tessoru::PageAssetData tessoru_page_assets_fixture;
extern const tessoru::PageAssetData tessoru_page_assets_bare;

namespace {

using tessoru::PageAssetTable;

const PageAssetTable& fixture() {
  // Built on first use and then shared by the tests.
  static const PageAssetTable table(tessoru_page_assets_fixture);
  return table;
}

// Serves both as the start of the requested address and as the origin the server compares it with.
constexpr std::string_view kOrigin = "tessoru://localhost";

tessoru_shell::HttpResponse get(std::string_view path, const PageAssetTable& table = fixture()) {
  return tessoru::serve_page_request(table, tessoru::builtin_config().content_policy,
                                     std::string(kOrigin) + std::string(path), kOrigin);
}

std::string style_nonce_in_header(std::string_view csp) {
  std::smatch m;
  // The match refers into the searched string, so the header is copied into a variable that lives
  // as long as the match does. A header without a style nonce gives an empty result.
  std::string text(csp);
  static const std::regex style(R"(style-src 'self' 'unsafe-inline' 'nonce-(\d+)')");
  return std::regex_search(text, m, style) ? m[1].str() : "";
}

TEST(PageAssetTable, EveryKeyIsFoundWithItsBytesAndNothingElse) {
  const auto keys = fixture().keys();
  // Compared as sets, so the order of the keys does not matter. The extra parentheses keep the
  // macro from splitting the list at its commas.
  EXPECT_EQ(std::set<std::string_view>(keys.begin(), keys.end()),
            (std::set<std::string_view>{"/index.html", "/perm.html", "/main.js", "/perm.js", "/lang/en.js",
                                        "/styles.css", "/dot.png", "/cmaps/x.bcmap"}));
  EXPECT_EQ(fixture().find("/main.js"), "export const ok = 1;\n");
  // The look-up is exact: case, the leading slash and a trailing slash all count. Falling back to
  // another page is left to serve_page_request.
  for (std::string_view absent : {"/MAIN.JS", "main.js", "/main.js/", "", "/nope", "/lang/xx.js"}) {
    EXPECT_EQ(fixture().find_entry(absent), nullptr) << absent;
  }
  // The build wrote the nonce placeholder into the inline style element.
  EXPECT_NE(fixture().find("/index.html")->find(std::string("<style nonce=\"") +
                                                std::string(tessoru::kStyleNoncePlaceholder) + "\">"),
            std::string::npos);
}

TEST(PageAssetTable, ScriptHashesAreTheFilesThenThePagesInlineScripts) {
  auto policy_source = [](std::string_view text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return "'sha256-" + tessoru_base::base64_encode({reinterpret_cast<char*>(digest), sizeof digest}) + "'";
  };
  // The contents of main.js, perm.js and lang/en.js. Each page's policy covers these script files.
  const std::set<std::string> files = {policy_source("export const ok = 1;\n"),
                                       policy_source("document.title = \"perm\";\n"),
                                       policy_source("export default { \"查\": \"Look up\" };\n")};
  const auto perm = fixture().script_hashes("/perm.html");
  // Equal sets mean that the permission page adds no hash of an inline script.
  EXPECT_EQ(std::set<std::string>(perm.begin(), perm.end()), files);
  const auto index = fixture().script_hashes("/index.html");
  // Three files and one inline script. The inline one comes last, as the next check shows.
  ASSERT_EQ(index.size(), 4u);
  EXPECT_EQ(index.back(), policy_source("document.documentElement.dataset.painted='1';"));
  // A SHA-256 digest has 32 bytes, which base64 turns into 44 characters; with 8 characters in
  // front and the closing quote that makes 53.
  for (const auto& h : index) EXPECT_EQ(h.size(), 53u) << h;
}

TEST(ServePageRequest, PathsResolveToTheirFiles) {
  struct Case {
    std::string_view path;
    std::string_view body_start;  // start of the served bytes
    std::string_view type;
  };
  // The rows cover the empty path, percent-encoding, a page named without .html, a folder, and a
  // query or fragment that has to be cut off before the look-up.
  const Case cases[] = {
      {"", "<!doctype html>\n<html>\n<head>", "text/html; charset=utf-8"},
      {"/", "<!doctype html>\n<html>\n<head>", "text/html; charset=utf-8"},
      {"/lang/en.js", "export default", "text/javascript; charset=utf-8"},
      {"/lang%2Fen.js", "export default", "text/javascript; charset=utf-8"},
      // A missing script gets the main page typed by the requested extension.
      {"/lang/xx.js", "<!doctype html>\n<html>\n<head>", "text/javascript; charset=utf-8"},
      {"/perm", "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>perm", "text/html; charset=utf-8"},
      {"/lang/", "<!doctype html>\n<html>\n<head>", "text/html; charset=utf-8"},
      {"/index.html?lang=en", "<!doctype html>\n<html>\n<head>", "text/html; charset=utf-8"},
      {"/main.js#frag", "export const ok", "text/javascript; charset=utf-8"},
      {"/styles.css", "body {", "text/css; charset=utf-8"},
      {"/dot.png", "\x89PNG", "image/png"},
      {"/cmaps/x.bcmap", "\xe0\x01", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    const auto r = get(c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    // The body is compared by its start only, since the nonce in the main page differs from one
    // response to the next.
    EXPECT_TRUE(r.body.starts_with(c.body_start)) << c.path << ": " << r.body.substr(0, 60);
    EXPECT_EQ(r.header("Content-Type"), c.type) << c.path;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), kOrigin) << c.path;
  }
  // Another origin gives the empty path: the main page.
  const auto foreign = tessoru::serve_page_request(fixture(), tessoru::builtin_config().content_policy,
                                                   "https://example.com/main.js", kOrigin);
  EXPECT_TRUE(foreign.body.starts_with("<!doctype html>")) << foreign.body.substr(0, 40);
}

TEST(ServePageRequest, MainPageCarriesAFreshNonceAndTheHashes) {
  const auto first = get("/");
  // The same page is asked for twice only to compare the nonces.
  const auto second = get("/");
  const std::string_view csp = first.header("Content-Security-Policy");
  const std::string nonce = style_nonce_in_header(csp);
  ASSERT_FALSE(nonce.empty()) << csp;
  EXPECT_NE(nonce, style_nonce_in_header(second.header("Content-Security-Policy")));
  // The page and its header must carry the same nonce. Browsers ignore 'unsafe-inline' once a
  // nonce is listed, so an inline style with another nonce would not be applied.
  EXPECT_NE(first.body.find("<style nonce=\"" + nonce + "\">"), std::string::npos);
  EXPECT_EQ(first.body.find(tessoru::kStyleNoncePlaceholder), std::string::npos);
  // The hashes are expected in the order script_hashes gives them, directly after 'self'.
  std::string expected_scripts = "script-src 'self'";
  for (const auto& h : fixture().script_hashes("/index.html")) expected_scripts += " " + h;
  EXPECT_NE(csp.find(expected_scripts), std::string_view::npos) << csp;
  EXPECT_TRUE(csp.starts_with("default-src 'self'; connect-src 'self' tessoru-ipc: tessoru-ipc://localhost; "))
      << csp;
  // A script is served without a policy; only the pages are checked to have one.
  EXPECT_EQ(get("/main.js").header("Content-Security-Policy"), "");
}

TEST(ServePageRequest, PermissionPageKeepsItsStylePolicy) {
  const auto r = get("/perm.html");
  const std::string_view csp = r.header("Content-Security-Policy");
  EXPECT_NE(csp.find("; style-src 'self' 'unsafe-inline'; "), std::string_view::npos) << csp;
  // A nonce here would switch off 'unsafe-inline' in browsers, and with it the inline styles that
  // carry no nonce.
  EXPECT_EQ(csp.find("nonce-"), std::string_view::npos) << csp;
  std::string scripts = "script-src 'self'";
  for (const auto& h : fixture().script_hashes("/perm.html")) scripts += " " + h;
  // script-src is the last directive of the built-in policy, so the appended hashes end the
  // header.
  EXPECT_TRUE(csp.ends_with(scripts)) << csp;
}

TEST(ServePageRequest, NothingToServeAnswers500WithThePath) {
  const PageAssetTable bare(tessoru_page_assets_bare);
  struct Case {
    std::string_view path;
    std::string_view body;
  };
  // The message names the path after decoding, without its outer slashes: "/a%20b/" becomes "a b",
  // and "/" stands for index.html. The bare table has no main page to fall back on, so each of
  // these ends in an error.
  for (const Case& c : {Case{"/lang/xx.js", "asset not found: lang/xx.js"}, Case{"/", "asset not found: index.html"},
                        Case{"/a%20b/", "asset not found: a b"}}) {
    const auto r = get(c.path, bare);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
  }
  // A file that the bare table does hold is still served, so the errors above come from the
  // missing pages and not from the table.
  EXPECT_EQ(get("/readme.txt", bare).status, 200);
}

TEST(CompletePolicy, AddsSelfAndNoncesOnlyWhereNeeded) {
  // One placeholder of each kind, so that both nonces have to be made.
  std::string html = std::string("<style nonce=\"") + std::string(tessoru::kStyleNoncePlaceholder) +
                     "\"></style><script nonce=\"" + std::string(tessoru::kScriptNoncePlaceholder) + "\"></script>";
  const auto csp = tessoru::complete_policy("default-src 'none'; style-src 'unsafe-inline'", html, {"'sha256-x'"});
  std::smatch m;
  // style-src exists but lacks 'self', so that is put first. script-src is missing and is added
  // whole, with its nonce before the hash. default-src stays as it was.
  ASSERT_TRUE(std::regex_match(csp, m, std::regex(R"(default-src 'none'; style-src 'self' 'unsafe-inline' 'nonce-(\d+)'; script-src 'self' 'nonce-(\d+)' 'sha256-x')")))
      << csp;
  // Styles and scripts get separate nonces.
  EXPECT_NE(m[1].str(), m[2].str());
  // The page text is changed in place, so the caller must serve this string and not an earlier
  // copy.
  EXPECT_EQ(html, "<style nonce=\"" + m[1].str() + "\"></style><script nonce=\"" + m[2].str() + "\"></script>");
  std::string plain = "<p>";
  // Without placeholders or hashes the policy comes back unchanged.
  EXPECT_EQ(tessoru::complete_policy("script-src 'self'", plain, {}), "script-src 'self'");
}

TEST(EmbeddedPage, ServesTheMainPage) {
  // Whatever web/ holds, the main page is there and served with the built-in policy.
  const auto r = tessoru::serve_page_request("tessoru://localhost/", kOrigin);
  EXPECT_EQ(r.status, 200);
  // A hash directly after 'self' means that the main page brings at least one script hash and no
  // script nonce.
  EXPECT_NE(r.header("Content-Security-Policy").find("script-src 'self' 'sha256-"), std::string_view::npos);
}

}  // namespace
