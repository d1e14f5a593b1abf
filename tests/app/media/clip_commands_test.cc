/*
 * Exercises saving sentence clips from plain text, an open document or an open video, then finding
 * them again and asking where they came from. A save through a document or video needs that source
 * open in the state, and yields an id that clip_media resolves to a path and a position. The
 * database behind state_ comes from the store fixture, while the search-term cases need no state
 * at all. A state without a store gives empty results instead of failing hard.
 */
#include "app/media/clip_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/media/video_commands.h"
#include "app/state/app_state.h"
#include "app/state/open_doc.h"
#include "app/store_state_fixture.h"
#include "core/clock.h"
#include "store/sqlite_store.h"

namespace fs = std::filesystem;

namespace {

class ClipCommands : public tessoru_test::StoreStateTest {
 protected:
  ClipCommands() : StoreStateTest("clips") {}
};

}  // namespace

// The trimmed lemma comes first, then, where a conjugating ending is recognised, the lemma less
// its last character, so 食べる also finds 食べた. 勉強する loses one character, not the whole する, and an
// empty lemma still gives one empty term.
TEST(ClipSearchTerms, StemsOfConjugatingWords) {
  struct Case {
    const char* lemma;
    std::vector<std::string> terms;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"食べる", {"食べる", "食べ"}},
           {"  食べる ", {"食べる", "食べ"}},
           {"見る", {"見る", "見"}},
           {"美しい", {"美しい", "美し"}},
           {"ありがとう", {"ありがとう"}},
           {"勉強", {"勉強"}},
           {"コーヒー", {"コーヒー"}},
           {"勉強する", {"勉強する", "勉強す"}},
           {"ゔ", {"ゔ"}},  // U+3094 is not in the run
           {"", {""}},
       }) {
    EXPECT_EQ(tessoru::clip_search_terms(c.lemma), c.terms) << c.lemma;
  }
}

TEST_F(ClipCommands, DocumentClipsNeedAnOpenDocument) {
  EXPECT_FALSE(tessoru::doc_add_clip(state_, "一文。", 12, "ja"));
  const fs::path doc = dir_ / "本.txt";
  std::ofstream(doc) << "一文。";
  state_.doc.with([&](std::shared_ptr<tessoru::OpenDoc>& slot) {
    slot = std::make_shared<tessoru::OpenDoc>(tessoru::OpenDoc{doc, "本"});
  });
  const auto id = tessoru::doc_add_clip(state_, "一文。", 12, "ja");
  ASSERT_TRUE(id);
  const auto media = tessoru::clip_media(state_, *id);
  ASSERT_TRUE(media);
  EXPECT_EQ(media->path, doc.string());
  EXPECT_EQ(media->at_ms, 0u);
  EXPECT_EQ(media->doc_char, 12u);
  EXPECT_TRUE(media->exists);
  EXPECT_EQ(media->origin, "文档:本");
  // Existence is looked up when the clip is read, not stored with it: the same id reports true
  // before this removal and false after.
  fs::remove(doc);
  EXPECT_FALSE(tessoru::clip_media(state_, *id)->exists);  // moved away: the clip stays
  EXPECT_FALSE(tessoru::clip_media(state_, 999));

  const auto recent = tessoru::recent_clips(state_, "", 10);
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].created_day, tessoru::today_day());
}

TEST_F(ClipCommands, LanguagesAndPlaceholders) {
  // An empty or unknown language is filed as Japanese, which is why three saves are counted under
  // "ja" below.
  for (const char* lang : {"ja", "", "fr"})
    ASSERT_TRUE(tessoru::add_clip(state_, "猫だ", lang, "查"));
  ASSERT_TRUE(tessoru::add_clip(state_, "a cat", "en", "查"));
  EXPECT_EQ(tessoru::recent_clips(state_, "ja", 100).size(), 3u);
  EXPECT_EQ(tessoru::recent_clips(state_, "ja", 2).size(), 2u);
  EXPECT_EQ(tessoru::recent_clips(state_, "en", 100).size(), 1u);
  EXPECT_EQ(tessoru::clips_with(state_, "cat", "en", 5).size(), 1u);
  EXPECT_EQ(tessoru::clips_with(state_, "猫", "ja", 0).size(), 0u);

  tessoru::AppState bare;
  EXPECT_FALSE(tessoru::add_clip(bare, "猫だ", "ja", "查"));
  EXPECT_TRUE(tessoru::clips_with(bare, "猫", "ja", 5).empty());
  EXPECT_TRUE(tessoru::recent_clips(bare, "ja", 5).empty());
  EXPECT_FALSE(tessoru::clip_media(bare, 1));
}

TEST_F(ClipCommands, VideoClipsCarryThePosition) {
  const fs::path video = dir_ / "Ep01.mp4";
  std::ofstream(video) << "0123456789";
  EXPECT_FALSE(tessoru::video_add_clip(state_, "行くぞ", 1500, "Ep01", "ja"));
  ASSERT_TRUE(tessoru::open_video(state_, video, std::nullopt));
  const auto id = tessoru::video_add_clip(state_, "行くぞ", 1500, "Ep01", "ja");
  // The video is closed before the clip is read, so the position must come from the store and not
  // from the player state.
  tessoru::close_video(state_);
  ASSERT_TRUE(id);
  const auto media = tessoru::clip_media(state_, *id);
  ASSERT_TRUE(media);
  EXPECT_EQ(media->at_ms, 1500u);
  EXPECT_FALSE(media->doc_char);
  const auto found = tessoru::clips_with(state_, "行く", "ja", 5);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].has_media);
}
