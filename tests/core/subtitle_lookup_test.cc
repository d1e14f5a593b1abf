/*
 * Checks cue_at, prev_cue and next_cue against a shared JSON table, in which a row gives a time
 * and the three expected indexes. The file is found from the source directory, so the working
 * directory does not matter.
 */
#include "core/subtitle_lookup.h"
#include "fixtures/build_dirs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace sub = tessoru_core::subtitle;

namespace {

nlohmann::json table() {
  std::ifstream in(tessoru_test::source_dir() / "tests/fixtures/cue-lookups.json");
  return nlohmann::json::parse(in);
}

// The table writes "no cue" as -1, which an unsigned index cannot hold, hence the signed type.
long long index_or_none(std::optional<std::size_t> i) {
  return i ? static_cast<long long>(*i) : -1;
}

void check(const std::vector<sub::Cue>& cues, const nlohmann::json& cases) {
  for (const auto& c : cases) {
    const auto ms = c.at("ms").get<std::uint32_t>();
    SCOPED_TRACE(ms);
    EXPECT_EQ(index_or_none(sub::cue_at(cues, ms)), c.at("at").get<long long>());
    EXPECT_EQ(index_or_none(sub::prev_cue(cues, ms)), c.at("prev").get<long long>());
    EXPECT_EQ(index_or_none(sub::next_cue(cues, ms)), c.at("next").get<long long>());
  }
}

}  // namespace

// The page's look-ups are tested on the same table (tests/page/material.test.mjs).
TEST(SubtitleLookup, TableOfCases) {
  const auto t = table();
  std::vector<sub::Cue> cues;
  for (const auto& c : t.at("cues")) {
    cues.push_back({"x", std::nullopt, c.at("start_ms").get<std::uint32_t>(),
                    c.at("end_ms").get<std::uint32_t>()});
  }
  check(cues, t.at("cases"));
  // With no cues at all, the look-ups still have to give the table's answers.
  check({}, t.at("empty"));
}
