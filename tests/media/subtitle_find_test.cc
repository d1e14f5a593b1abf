/*
 * Checks which file in a video's folder is chosen as its Japanese subtitle and which as its
 * translation. The search takes a function that lists a folder, so these tests pass fixed name
 * lists and need no disk. Two helpers wrap the calls and reduce the answer to a file name. The
 * order of the names matters, because it settles ties.
 */
#include "media/subtitle_find.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace media = tessoru::media;
namespace fs = std::filesystem;

namespace {

// The capital E matters: most candidates below are written "ep01", so they match only because
// ASCII case is ignored.
const fs::path kVideo = "/videos/Ep01.mp4";

// A folder listed in the given order; records whether it was read.
struct Folder {
  std::vector<fs::path> names;
  int reads = 0;

  // The returned function holds a pointer to this Folder, so the Folder must outlive every call to
  // it. It also checks that the folder asked for is the video's own.
  media::ListFolder lister() {
    return [this](const fs::path& folder) -> std::optional<std::vector<fs::path>> {
      EXPECT_EQ(folder, fs::path("/videos"));
      ++reads;
      return names;
    };
  }
};

// Returns the bare file name, or nothing when no candidate qualifies.
std::optional<std::string> subtitle(std::vector<fs::path> names, const fs::path& video = kVideo) {
  Folder folder{std::move(names)};
  const auto found = media::find_subtitle(video, folder.lister());
  if (!found) return std::nullopt;
  return found->filename().string();
}

std::optional<std::string> translation(std::vector<fs::path> names, std::string_view native) {
  Folder folder{std::move(names)};
  const auto found = media::find_translation(kVideo, native, folder.lister());
  if (!found) return std::nullopt;
  return found->filename().string();
}

}  // namespace

TEST(SubtitleFind, RanksJapaneseThenBareThenUnknown) {
  // Holds one candidate of each rank, with the Japanese one neither first nor last.
  const std::vector<fs::path> folder = {"Ep01 [Group].srt", "ep01.en.srt", "ep01.简体.srt",
                                        "ep01.srt",         "EP01.JA.ass", "Ep01.mp4"};
  EXPECT_EQ(subtitle(folder), "EP01.JA.ass");
  // The same names backwards must give the same answer: rank decides before list order does.
  std::vector<fs::path> reversed(folder.rbegin(), folder.rend());
  EXPECT_EQ(subtitle(reversed), "EP01.JA.ass");
  // With the better ranks taken away step by step, the bare name wins, then the unknown tag. Names
  // tagged with another language are not used even when nothing else is left.
  EXPECT_EQ(subtitle({"Ep01 [Group].srt", "ep01.srt", "ep01.en.srt"}), "ep01.srt");
  EXPECT_EQ(subtitle({"ep01.en.srt", "ep01.简体.srt", "Ep01 [Group].srt"}), "Ep01 [Group].srt");
  EXPECT_EQ(subtitle({"ep01.en.srt", "ep01.简体.srt"}), std::nullopt);

  // Among equals the first listed wins.
  EXPECT_EQ(subtitle({"ep01.jpn.vtt", "ep01.ja.srt"}), "ep01.jpn.vtt");
  EXPECT_EQ(subtitle({"ep01.ja.srt", "ep01.jpn.vtt"}), "ep01.ja.srt");
  EXPECT_EQ(subtitle({"ep01 x.srt", "ep01 y.srt"}), "ep01 x.srt");
}

TEST(SubtitleFind, NameMatching) {
  struct Case {
    std::vector<fs::path> names;
    std::optional<std::string> found;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{"ep010.srt"}, "ep010.srt"},            // no separator needed; "0" is unknown
           {{"ep01.ja.en.srt"}, "ep01.ja.en.srt"},  // the Japanese test comes first
           {{"ep01.日本語.SSA"}, "ep01.日本語.SSA"},
           {{"ep01_(jp).Vtt"}, "ep01_(jp).Vtt"},
           {{"ep01.txt", "ep01.ja.srt.bak", "ep01", "ep0.ja.srt"}, std::nullopt},
           {{"xep01.ja.srt"}, std::nullopt},
           {{"ep01.zh.srt"}, std::nullopt},
           {{fs::path("ep01.\xFF.srt")}, std::nullopt},  // a name that is not UTF-8
       })
    EXPECT_EQ(subtitle(c.names), c.found) << c.names.front();

  // Only ASCII letters are lower-cased: Ｅ (fullwidth) stays apart from ｅ.
  EXPECT_EQ(subtitle({"ｅp01.srt"}, "/videos/Ｅp01.mp4"), std::nullopt);
  EXPECT_EQ(subtitle({"Ｅp01.srt"}, "/videos/Ｅp01.mp4"), "Ｅp01.srt");
  // A video path without a folder, or whose name is not UTF-8, finds nothing.
  EXPECT_FALSE(media::find_subtitle("Ep01.mp4", [](const fs::path&) {
    // Reached only if the search lists a folder for a path that has none, which fails the test.
    ADD_FAILURE() << "listed";
    return std::optional<std::vector<fs::path>>{};
  }));
  EXPECT_EQ(subtitle({"\xFF.srt"}, fs::path("/videos/\xFF.mp4")), std::nullopt);
  // A listing that returns no value, unlike an empty list, stands for a folder that could not be
  // read; the search finds nothing.
  EXPECT_FALSE(media::find_subtitle(
      kVideo, [](const fs::path&) { return std::optional<std::vector<fs::path>>{}; }));
}

TEST(SubtitleFind, Translations) {
  EXPECT_EQ(translation({"ep01.zh.srt"}, "zh"), "ep01.zh.srt");
  // A file tagged with both languages serves as the translation here and as the Japanese subtitle
  // in the next check.
  EXPECT_EQ(translation({"ep01.ja.zh.srt"}, "zh"), "ep01.ja.zh.srt");
  EXPECT_EQ(subtitle({"ep01.ja.zh.srt"}), "ep01.ja.zh.srt");
  // A file with the Chinese tag alone beats one that also has a Japanese tag, whichever is listed
  // first.
  EXPECT_EQ(translation({"ep01.ja.chs.srt", "ep01.chs.srt"}, "zh"), "ep01.chs.srt");
  EXPECT_EQ(translation({"ep01.chs.srt", "ep01.ja.chs.srt"}, "zh"), "ep01.chs.srt");
  // Both tags count as Chinese with equal rank, so the first listed wins.
  EXPECT_EQ(translation({"ep01.sc.srt", "ep01.big5.srt"}, "zh"), "ep01.sc.srt");
  EXPECT_EQ(translation({"ep01.zh.srt", "ep01.EN.ass"}, "en"), "ep01.EN.ass");
  EXPECT_EQ(translation({"ep01.vie.srt"}, "vi"), "ep01.vie.srt");
  EXPECT_EQ(translation({"ep01.ko.srt", "ep01.srt"}, "zh"), std::nullopt);
  // "ja" or an empty code looks for nothing and reads no folder.
  for (std::string_view native : {"ja", "", "ko"}) {
    Folder folder{{"ep01.zh.srt"}};
    // "ko" behaves like the other two here: a code without known tags ends the search before the
    // lister is called.
    EXPECT_FALSE(media::find_translation(kVideo, native, folder.lister()));
    EXPECT_EQ(folder.reads, 0);
  }
}
