// The asset manifest: strict reading, and fetching it from the loopback asset server.

#include "assets/manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/asset_env.h"
#include "assets/client.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The size is 2^64 - 1, the largest u64, so a reader that passed it through a signed integer or a
// double could not give it back exactly.
constexpr const char* kEntry =
    R"({"code":"0123456789abcdef","archive":"a.enc","sha256":"","size":18446744073709551615,"enc":true})";

// Splices the entry text in unchanged, so a caller can pass a broken entry, or two joined by a
// comma, inside an otherwise valid manifest.
std::string manifest_with(const std::string& entry) {
  return R"({"version":"1","assets":[)" + entry + "]}";
}

TEST(ManifestParse, ReadsEntriesInOrderIgnoringOtherKeys) {
  // Unknown keys sit at both levels (`extra`, `note`) and white space follows the closing brace;
  // the strict reader must accept all of it.
  const auto m = tessoru_assets::parse_manifest(
      R"({"version":"2024.1","extra":[1,2],"assets":[)" + std::string(kEntry) +
      R"(,{"code":"c","archive":"d.tar.gz","sha256":"AB","size":0,"enc":false,"note":"x"}]} )"
      "\r\n\t");
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->version, "2024.1");
  ASSERT_EQ(m->assets.size(), 2u);
  EXPECT_EQ(m->assets[0].code, "0123456789abcdef");
  EXPECT_EQ(m->assets[0].size, 18446744073709551615ull);
  EXPECT_TRUE(m->assets[0].enc);
  EXPECT_EQ(m->assets[1].archive, "d.tar.gz");
  EXPECT_EQ(m->assets[1].sha256, "AB");
  EXPECT_FALSE(m->assets[1].enc);
}

TEST(ManifestParse, FirstEntryOfACodeWins) {
  // A repeated code does not fail the parse, unlike a repeated key inside one entry, so the lookup
  // decides which archive is used.
  const auto m = tessoru_assets::parse_manifest(
      manifest_with(R"({"code":"c","archive":"first","sha256":"","size":1,"enc":true},)"
                    R"({"code":"c","archive":"second","sha256":"","size":1,"enc":true})"));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(tessoru_assets::find_entry(*m, "c")->archive, "first");
  // Codes compare with case, and a miss is a null pointer that callers must test for.
  EXPECT_EQ(tessoru_assets::find_entry(*m, "C"), nullptr);
}

TEST(ManifestParse, RefusesWhatIsNotExactlyTheShape) {
  struct Case {
    std::string text;
    std::string message;  // a part of the reader's message
  };
  // The size rows walk the edges of u64: -1 is below it, 1.5 is no integer, 18446744073709551616
  // is 2^64 and so one past the maximum, and a quoted 1 is not converted.
  const std::vector<Case> cases = {
      {R"({"assets":[]})", "missing field `version`"},
      {R"({"version":"1"})", "missing field `assets`"},
      {manifest_with(R"({"code":"c","archive":"a","size":1,"enc":true})"),
       "missing field `sha256`"},
      {manifest_with(R"({"code":"c","code":"d","archive":"a","sha256":"","size":1,"enc":true})"),
       "duplicate field `code`"},
      {R"({"version":"1","version":"2","assets":[]})", "duplicate field `version`"},
      {manifest_with(R"({"code":"c","archive":"a","sha256":"","size":-1,"enc":true})"),
       "invalid value: integer `-1`, expected u64"},
      {manifest_with(R"({"code":"c","archive":"a","sha256":"","size":1.5,"enc":true})"),
       "invalid type"},
      {manifest_with(
           R"({"code":"c","archive":"a","sha256":"","size":18446744073709551616,"enc":true})"),
       "u64"},
      {manifest_with(R"({"code":"c","archive":"a","sha256":"","size":"1","enc":true})"),
       "invalid type: string"},
      {manifest_with(R"({"code":"c","archive":"a","sha256":"","size":1,"enc":1})"),
       "expected a boolean"},
      {manifest_with(R"({"code":7,"archive":"a","sha256":"","size":1,"enc":true})"),
       "invalid type: integer"},
      {R"({"version":"1","assets":{}})", "invalid type"},
      {R"({"version":"1","assets":[]} x)", "trailing characters"},
      {R"({"version":"1","assets":[]}{})", "trailing characters"},
      {R"([])", "invalid type"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const auto m = tessoru_assets::parse_manifest(c.text);
    // Ends the test if a text is accepted, because error() may not be called on a result that
    // holds a value.
    ASSERT_FALSE(m.has_value()) << c.text;
    EXPECT_THAT(m.error(), HasSubstr(c.message)) << c.text;
    EXPECT_THAT(m.error(), HasSubstr(" at line ")) << c.text;
  }
}

class FetchManifest : public tessoru_test::AssetEnv {};

TEST_F(FetchManifest, ErrorsNameTheUrl) {
  const std::string url = server_.base_url() + "/manifest.json";
  // The body is not JSON either, but the status is judged first.
  server_.set_manifest("nope", 500);
  EXPECT_EQ(tessoru_assets::fetch_manifest(limits_).error(),
            "拉 manifest(" + url + "): HTTP 500 Internal Server Error");

  server_.set_manifest(R"({"version":"1"})");
  EXPECT_THAT(tessoru_assets::fetch_manifest(limits_).error(),
              StartsWith("解析 manifest: missing field `assets`"));

  // The padding is white space after valid JSON, which the parser accepts, so only the size limit
  // can refuse these 2 MiB.
  server_.set_manifest(R"({"version":"1","assets":[]})" + std::string(2 * 1024 * 1024, ' '));
  EXPECT_EQ(tessoru_assets::fetch_manifest(limits_).error(),
            "拉 manifest(" + url + "): 清单超过 1 MiB");

  tessoru_fakes::ServedFile stalled;
  stalled.stall = tessoru_fakes::ServedFile::Stall::before_headers;
  server_.serve("manifest.json", stalled);
  EXPECT_THAT(tessoru_assets::fetch_manifest(limits_).error(),
              StartsWith("拉 manifest(" + url + "): "));

  ::setenv("TESSORU_ASSETS_BASE", "", 1);
  EXPECT_THAT(tessoru_assets::fetch_manifest(limits_).error(),
              StartsWith("拉 manifest(/manifest.json): "));
}

TEST_F(FetchManifest, PlainHttpOnlyToTheLoopback) {
  // The rows cover a numeric remote host, an upper-case scheme with an explicit port, and a remote
  // name that merely begins with the loopback address: a prefix comparison on the host would let
  // the last one through.
  for (const std::string base :
       {"http://192.0.2.7/v1", "HTTP://example.com:80/v1", "http://127.0.0.1.example.com/v1"}) {
    ::setenv("TESSORU_ASSETS_BASE", base.c_str(), 1);
    EXPECT_EQ(tessoru_assets::fetch_manifest(limits_).error(),
              "拉 manifest(" + base +
                  "/manifest.json): 资产地址必须用 https(明文 http 只允许本机回环地址)");
  }
  server_.set_manifest(R"({"version":"1","assets":[]})");
  // Cuts off scheme, host and colon by length to leave the port, which works only while base_url()
  // starts with exactly that text.
  const std::string port = server_.base_url().substr(std::string("http://127.0.0.1:").size());
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    ::setenv("TESSORU_ASSETS_BASE", ("http://" + host + ":" + port).c_str(), 1);
    EXPECT_TRUE(tessoru_assets::fetch_manifest(limits_).has_value()) << host;
  }
}

}  // namespace
