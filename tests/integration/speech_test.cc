// Speech commands of a build without a speech engine or a pronunciation scorer, through the command
// driver: each answers what it answers while its model is absent.

#include <gtest/gtest.h>

#include "integration/driver.h"

namespace {

TEST(SpeechInvoke, WithoutModelsSpeakFailsScoringAbstainsAndStillCountsSpeaking) {
  const auto home = tessoru_test::fresh_home("speech");
  const auto run = tessoru_test::run_driver(
      home, {"speak", R"({"text":"猫","lang":"ja"})",
             "fsi_voice_rescore", R"({"audioB64":"AAA=","sampleRate":16000,"candidates":["猫"]})",
             "pitch_contour", R"({"audioB64":"","sampleRate":16000,"target":"ねこ"})",
             "stats", R"({"lang":"ja"})"});
  ASSERT_EQ(run.exit_status, 0);
  ASSERT_EQ(run.lines.size(), 4u);
  EXPECT_EQ(run.lines[0], "ERR 发音模型尚未就绪或资源缺失");
  EXPECT_EQ(run.lines[1], R"(OK {"kind":"abstain","picked":null,"confidence":null})");
  EXPECT_EQ(run.lines[2], "OK []");
  EXPECT_NE(run.lines[3].find(R"("todaySpeak":1,)"), std::string::npos) << run.lines[3];
}

}  // namespace
