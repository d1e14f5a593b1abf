/*
 * Fixes the JSON text of the records that commands answer with. Tests fill a record, pass it to
 * to_json and compare the text, so key order, key spelling and number format are all part of the
 * contract. Absent values need the most care: some keys are written as null and others are left
 * out, depending on the record. Changing a field's position or its optional handling breaks these
 * strings.
 */
#include "app/router/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessoru {
namespace {

using tessoru_base::json::to_json;

TEST(Records, LookupEntryLeavesOutAMissingChineseGloss) {
  // The first entry has no zh, so its key is missing; the second has one, written last. An empty
  // brief and an empty senses list are still written.
  LookupDto dto{"ready",
                {{{"ねこ"}, "noun", "cat", {"cat", "feline"}, true, std::nullopt},
                 {{"ねこ", "ネコ"}, "noun", "", {}, false, "猫"}}};
  EXPECT_EQ(
      to_json(dto),
      R"({"status":"ready","entries":[)"
      R"({"readings":["ねこ"],"pos":"noun","brief":"cat","senses":["cat","feline"],"common":true},)"
      R"({"readings":["ねこ","ネコ"],"pos":"noun","brief":"","senses":[],"common":false,"zh":"猫"}]})");
  EXPECT_EQ(to_json(LookupDto{"loading", {}}), R"({"status":"loading","entries":[]})");
}

TEST(Records, FloatsAreShortestAndNonFiniteIsNull) {
  // The value is formatted as a float. Widened to double first, it would come out as
  // 0.10000000149011612.
  EXPECT_EQ(to_json(VoiceVerdictDto{"confident", 2, 0.1f}),
            R"({"kind":"confident","picked":2,"confidence":0.1})");
  // JSON has no notation for NaN or infinity, so both become null, just like a confidence that was
  // never set.
  EXPECT_EQ(to_json(VoiceVerdictDto{"confident", 0, std::nanf("")}),
            R"({"kind":"confident","picked":0,"confidence":null})");
  EXPECT_EQ(to_json(VoiceVerdictDto{"confident", 0, std::numeric_limits<float>::infinity()}),
            R"({"kind":"confident","picked":0,"confidence":null})");
  // An abstaining verdict keeps the same three keys, with picked and confidence null.
  EXPECT_EQ(to_json(VoiceVerdictDto::abstain()),
            R"({"kind":"abstain","picked":null,"confidence":null})");
  EXPECT_EQ(
      to_json(std::vector<MoraPitchDto>{{"か", 123.5f, "high"}, {"っ", std::nullopt, "unvoiced"}}),
      R"([{"mora":"か","f0":123.5,"level":"high"},{"mora":"っ","f0":null,"level":"unvoiced"}])");
}

TEST(Records, StatsWithoutAStoreAreZerosAndMinusOne) {
  // The activity list has fourteen entries even when nothing was filled in. A recallRate of -1
  // cannot be mistaken for a real rate of 0.
  EXPECT_EQ(
      to_json(StatsDto{}),
      R"({"streak":0,"todaySpeak":0,"weekSpeak":0,"newCount":0,"learningCount":0,)"
      R"("knownCount":0,"dueToday":0,"dueWeek":0,"dueTotal":0,)"
      R"("activity14":[0,0,0,0,0,0,0,0,0,0,0,0,0,0],"recallRate":-1,"recallOk":0,"recallTry":0})");
}

TEST(Records, WordRowsKeepNullsAndOmitTheGloss) {
  // Fields left unset show their defaults in the expected text: learning is true, accent and
  // sourceId are null, and texts are empty.
  VocabRowDto row;
  row.id = -3;
  row.term = "食べる";
  row.status = "new";
  row.due_in = -2;
  row.kind = "word";
  row.tags = {"N5"};
  // The numbers are positional: review count 0, new count 1, done today 4, due total 1.
  TodayDto today{{row}, 0, 1, 4, 1};
  EXPECT_EQ(to_json(today),
            R"({"due":[{"id":-3,"term":"食べる","reading":"","gloss":"","status":"new","reps":0,)"
            R"("dueIn":-2,"mastery":0,"kind":"word","pos":"","accent":null,"example":"",)"
            R"("sourceId":null,"tags":["N5"],"learning":true}],)"
            R"("reviewCount":0,"newCount":1,"doneToday":4,"dueTotal":1})");
  // An accent of 0 is a real value and must be written as 0. A test for truth instead of presence
  // would turn it into null.
  row.accent = 0;
  row.source_id = 12;
  row.zh = "吃";
  const std::string json = to_json(row);
  EXPECT_NE(json.find(R"("accent":0,)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("sourceId":12,)"), std::string::npos) << json;
  // The gloss key was missing above and follows learning once it is set.
  EXPECT_TRUE(json.ends_with(R"("learning":true,"zh":"吃"})")) << json;
  // This record spells its key due_day, while the row above uses dueIn; the key style belongs to
  // the record.
  EXPECT_EQ(to_json(VocabDto{7, "猫", "ねこ", "cat", 20000, 3}),
            R"({"id":7,"lemma":"猫","reading":"ねこ","gloss":"cat","due_day":20000,"reps":3})");
}

TEST(Records, CuesOmitTimesAndTranslationUnlessGiven) {
  // The last three members are speaker, char_ms and tr. A missing speaker is written as null, but
  // a missing char_ms or tr drops its key. The empty list in from_cache counts as given, so it
  // appears as [].
  CueDto from_file{1000, 2500, "こんにちは", std::nullopt, std::nullopt, std::nullopt};
  CueDto with_tr{0, 10, "a", "太郎", std::nullopt, "你好"};
  CueDto from_cache{5, 9, "あ", std::nullopt, std::vector<std::uint32_t>{}, std::nullopt};
  EXPECT_EQ(to_json(from_file),
            R"({"start_ms":1000,"end_ms":2500,"text":"こんにちは","speaker":null})");
  EXPECT_EQ(to_json(with_tr),
            R"({"start_ms":0,"end_ms":10,"text":"a","speaker":"太郎","tr":"你好"})");
  EXPECT_EQ(to_json(from_cache),
            R"({"start_ms":5,"end_ms":9,"text":"あ","speaker":null,"char_ms":[]})");
  // The values after the note are draft, the confirmed list, quick and refined, in that order. A
  // missing subtitle is written as null.
  VideoOpenDto open{"http://127.0.0.1:1/t/v",
                    "视频",
                    std::nullopt,
                    {from_file},
                    "没有字幕",
                    false,
                    {},
                    false,
                    false};
  EXPECT_EQ(
      to_json(open),
      R"({"url":"http://127.0.0.1:1/t/v","title":"视频","subtitle":null,"cues":[)"
      R"({"start_ms":1000,"end_ms":2500,"text":"こんにちは","speaker":null}],"note":"没有字幕",)"
      R"("draft":false,"confirmed":[],"quick":false,"refined":false})");
}

TEST(Records, PracticeRecordsWriteEveryStepKey) {
  // A finished step still writes all twelve keys: the unused ones are null and candidates is an
  // empty list.
  StepDto done{
      "done", 5,    5, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt,
      9,      "猫", 1};
  // Kept apart because the same step text is embedded in both submit answers below.
  const char* done_json =
      R"({"kind":"done","done":5,"total":5,"pattern":null,"cue":null,"candidates":[],)"
      R"("structure":null,"instruction":null,"reference":null,"review_id":9,"review_term":"猫","review_left":1})";
  EXPECT_EQ(to_json(done), done_json);

  ComparisonDto exact{true, false, {}};
  EXPECT_EQ(
      to_json(MechSubmitDto{exact, true, done}),
      std::string(
          R"({"comparison":{"exact":true,"only_functional":false,"diffs":[]},"passed":true,"step":)") +
          done_json + "}");
  EXPECT_EQ(to_json(ProdSubmitDto{{"good", std::nullopt}, done}),
            std::string(R"({"hint":{"kind":"good","text":null},"step":)") + done_json + "}");

  // The factories fill different sides: match sets surface, missing sets expected, extra sets got,
  // and changed sets expected and got. The first argument of changed becomes the kind, here
  // particle.
  ComparisonDto diffs{false,
                      true,
                      {DiffDto::match("猫"), DiffDto::changed("particle", "が", "は"),
                       DiffDto::missing("を"), DiffDto::extra("よ")}};
  EXPECT_EQ(to_json(diffs), R"({"exact":false,"only_functional":true,"diffs":[)"
                            R"({"kind":"match","expected":null,"got":null,"surface":"猫"},)"
                            R"({"kind":"particle","expected":"が","got":"は","surface":null},)"
                            R"({"kind":"missing","expected":"を","got":null,"surface":null},)"
                            R"({"kind":"extra","expected":null,"got":"よ","surface":null}]})");
}

TEST(Records, OtherAnswersUseTheirOwnKeyStyle) {
  // This record uses camelCase keys such as signedIn, while the clip below writes has_media. A
  // negative lastSync is printed as it is.
  EXPECT_EQ(to_json(SyncStatusDto{true, true, "a@b.c", false, -5}),
            R"({"configured":true,"signedIn":true,"email":"a@b.c","enabled":false,"lastSync":-5})");
  EXPECT_EQ(to_json(SpeakDto{"AAA=", 24000}), R"({"audio":"AAA=","sampleRate":24000})");
  EXPECT_EQ(to_json(SyncReport{1, 2, 3, 4, 5}),
            R"({"pushed":1,"pulled":2,"imported":3,"words":4,"audio":5})");
  // 2^64 - 1 has to come out as an exact integer, neither as -1 nor rounded through a double.
  EXPECT_EQ(to_json(ImportResult{1, 0, 18446744073709551615ull}),
            R"({"added":1,"updated":0,"skipped":18446744073709551615})");
  EXPECT_EQ(to_json(WordClipDto{-1, "猫だ", "查", true}),
            R"({"id":-1,"text":"猫だ","origin":"查","has_media":true})");
  EXPECT_EQ(to_json(std::vector<NextDto>{{"min", 10}, {"day", 1}}),
            R"([{"unit":"min","n":10},{"unit":"day","n":1}])");
  EXPECT_EQ(to_json(UpdateDto{"0.6.0", "修复"}), R"({"version":"0.6.0","notes":"修复"})");
  EXPECT_EQ(
      to_json(PartDto{"食べ", "食べる", "たべ", "verb", "連用形-一般"}),
      R"({"surface":"食べ","lemma":"食べる","reading":"たべ","pos":"verb","cform":"連用形-一般"})");
  // An empty optional as the whole answer is a bare null.
  EXPECT_EQ(to_json(std::optional<UpdateDto>{}), "null");
}

TEST(Records, StringsEscapeOnlyQuotesBackslashesAndControls) {
  EXPECT_EQ(to_json(TurnDto{"user", "a\"b\\c\n\t\x01\b\f\r日本"}),
            R"({"role":"user","text":"a\"b\\c\n\t\u0001\b\f\r日本"})");
}

}  // namespace
}  // namespace tessoru
