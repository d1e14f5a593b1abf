// doc_split through the command driver: page texts of a PDF whose text layer gives kanji as
// radicals and compatibility ideographs come back as sentences of the unified ideographs.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "integration/driver.h"

namespace {

TEST(DocSplitDriver, RadicalsInPageTextsBecomeTheIdeographs) {
  const auto home = tessoru_test::fresh_home("doc-split");
  const nlohmann::json paras = {
      {"paras", {"\u2FACが降る\u2F47は\u2F00人で図書\uFA2Cへ。", "全角のＡと①はそのまま。"}}};
  const auto run = tessoru_test::run_driver(home, {"doc_split", paras.dump()});
  std::filesystem::remove_all(home);
  ASSERT_EQ(run.lines.size(), 1u);
  const auto doc = tessoru_test::ok_json(run.lines[0]);
  EXPECT_EQ(doc["text"], "雨が降る日は一人で図書館へ。\n\n全角のＡと①はそのまま。");
  ASSERT_EQ(doc["sentences"].size(), 2u);
  EXPECT_EQ(doc["sentences"][0]["text"], "雨が降る日は一人で図書館へ。");
  EXPECT_EQ(doc["kind"], "pdf");
}

}  // namespace
