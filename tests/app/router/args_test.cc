/*
 * Checks how JSON request text becomes typed arguments. parse_arguments reads the whole body,
 * decode_arg takes one key and converts it by its ParamKind, and read_turn and read_cache_cue read
 * structured elements. A repeated field is seen during parsing but reported later, when the
 * element is read, so that test has to chain the steps. Error texts are compared word for word.
 */
#include "app/router/args.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tessoru {
namespace {

using nlohmann::json;

// A turn is either an object or a two-element array in the order role, text. The unknown key
// recast is skipped, not refused.
TEST(Turns, AcceptObjectsAndPairs) {
  auto a = read_turn(json::parse(R"({"role":"user","text":"やあ","recast":"x"})"));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->role, "user");
  EXPECT_EQ(a->text, "やあ");
  auto b = read_turn(json::parse(R"(["assistant","はい"])"));
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->role, "assistant");
  EXPECT_EQ(b->text, "はい");
}

TEST(Turns, MalformedElementsNameTheProblem) {
  struct Case {
    const char* json;
    const char* error;
  };
  // An array must hold exactly two elements, so both 1 and 3 fail and the message gives the length
  // found. A wrong type is reported together with its value.
  const Case cases[] = {
      {R"({"role":"user"})", "missing field `text`"},
      {R"({"text":"a"})", "missing field `role`"},
      {R"({"role":1,"text":"a"})", "invalid type: integer `1`, expected a string"},
      {R"(["user"])", "invalid length 1, expected struct TurnDto with 2 elements"},
      {R"(["user","a","b"])", "invalid length 3, expected struct TurnDto with 2 elements"},
      {R"(["user",null])", "invalid type: null, expected a string"},
      {R"("user: a")", "invalid type: string \"user: a\", expected struct TurnDto"},
      {R"(7)", "invalid type: integer `7`, expected struct TurnDto"},
  };
  for (const auto& c : cases) {
    auto r = read_turn(json::parse(c.json));
    ASSERT_FALSE(r.has_value()) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

TEST(Turns, ARepeatedFieldIsRejected) {
  // The first history holds a turn with two roles, but the second history replaces it, and the
  // error goes with it.
  auto args = parse_arguments(
      R"({"history":[{"role":"user","text":"a","role":"assistant"}],"history":[]})");
  ASSERT_TRUE(args.has_value());
  // The repeated top-level key keeps its last value and is otherwise ignored.
  EXPECT_TRUE((*args)["history"].empty());
  // This needs parse_arguments: a plain json::parse would keep one role and leave nothing for
  // read_turn to report.
  auto inner = parse_arguments(
      R"([{"role":"user","text":"a","role":"assistant"},{"role":"u","text":"b","recast":1,"recast":2}])");
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(read_turn((*inner)[0]).error(), "duplicate field `role`");
  // Repeating a key that the turn ignores is harmless.
  ASSERT_TRUE(read_turn((*inner)[1]).has_value());
  EXPECT_EQ(read_turn((*inner)[1])->text, "b");
  auto cue = parse_arguments(R"({"start_ms":1,"end_ms":2,"text":"a","end_ms":3})");
  EXPECT_EQ(read_cache_cue(*cue).error(), "duplicate field `end_ms`");
  EXPECT_FALSE(parse_arguments("{").has_value());
  // A value taken as it comes carries no trace of the bookkeeping.
  auto any = parse_arguments(R"({"texts":{"a":1,"a":2,"b":[{"c":1,"c":1}]}})");
  // The dump shows what a command would receive: the last a wins, and the repeated c inside the
  // array collapses in the same way.
  auto texts = decode_arg("capture_permission_guide", {"texts", ParamKind::kAnyJson}, &*any, false);
  ASSERT_TRUE(texts.has_value());
  EXPECT_EQ(std::get<json>(*texts).dump(), R"({"a":2,"b":[{"c":1}]})");
}

// Puts all the openers before all the closers, so nested(2, '[', ']') gives [[]].
std::string nested(std::size_t levels, char open, char close) {
  return std::string(levels, open) + std::string(levels, close);
}

TEST(ParseArguments, NestingPastFiveHundredTwelveLevelsIsRefused) {
  // 513 objects inside one another around the number 1, to show that objects count towards the
  // limit as arrays do.
  std::string objects;
  for (int i = 0; i < 513; ++i) objects += R"({"a":)";
  objects += "1" + std::string(513, '}');
  // The outer object counts as a level: 511 arrays inside it make 512 and pass, 512 arrays make
  // 513 and fail. At 60000 levels the answer is still an ordinary failed result, closed or not.
  const struct {
    std::string text;
    bool read;
  } cases[] = {
      {nested(512, '[', ']'), true},
      {"{\"texts\":" + nested(511, '[', ']') + "}", true},
      {nested(513, '[', ']'), false},
      {"{\"texts\":" + nested(512, '[', ']') + "}", false},
      {objects, false},
      {"{\"texts\":" + nested(60000, '[', ']') + "}", false},
      {nested(60000, '[', ']').substr(0, 60000), false},  // never closed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_arguments(c.text).has_value(), c.read) << c.text.size();
  }
}

TEST(CacheCues, RequiredTimesAndTextWithDefaultsForTheRest) {
  auto full = read_cache_cue(
      json::parse(R"({"start_ms":1,"end_ms":2,"text":"a","confirmed":true,"char_ms":[1,2]})"));
  ASSERT_TRUE(full.has_value());
  EXPECT_TRUE(full->confirmed);
  EXPECT_EQ(full->char_ms, (std::vector<std::uint32_t>{1, 2}));
  // Leaving out confirmed means false, and leaving out char_ms means no value.
  auto bare = read_cache_cue(json::parse(R"({"start_ms":1,"end_ms":2,"text":"a"})"));
  ASSERT_TRUE(bare.has_value());
  EXPECT_FALSE(bare->confirmed);
  EXPECT_FALSE(bare->char_ms.has_value());
  // An empty list is a list of no times, null none at all.
  EXPECT_EQ(
      read_cache_cue(json::parse(R"({"start_ms":1,"end_ms":2,"text":"a","char_ms":[]})"))->char_ms,
      std::vector<std::uint32_t>{});
  EXPECT_FALSE(read_cache_cue(json::parse(R"({"start_ms":1,"end_ms":2,"text":"a","char_ms":null})"))
                   ->char_ms.has_value());
  // Times are unsigned 32-bit integers: -1 is an integer out of range, while 1.5 further down is
  // the wrong type altogether.
  EXPECT_EQ(read_cache_cue(json::parse(R"({"start_ms":-1,"end_ms":2,"text":"a"})")).error(),
            "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(read_cache_cue(json::parse(R"({"start_ms":1,"end_ms":2,"text":"a","char_ms":[1.5]})"))
                .error(),
            "invalid type: floating point `1.5`, expected u32");
}

TEST(Decode, NumbersAndAnyValues) {
  const json args =
      json::parse(R"({"speed":1,"texts":null,"limit":0,"big":18446744073709551615,"huge":-1e300})");
  // -1e300 fits a double but lies far beyond the float range of about 3.4e38, so narrowing gives
  // negative infinity and not an error.
  auto huge = decode_arg("speak", {"huge", ParamKind::kNumber, true}, &args, false);
  ASSERT_TRUE(huge.has_value());
  EXPECT_EQ(std::get<float>(*huge), -std::numeric_limits<float>::infinity());
  // The JSON integer 1 is accepted where a floating-point number is declared.
  auto speed = decode_arg("speak", {"speed", ParamKind::kNumber, true}, &args, false);
  ASSERT_TRUE(speed.has_value());
  EXPECT_FLOAT_EQ(std::get<float>(*speed), 1.0f);
  // For kAnyJson a null is a value like others, so the result holds JSON null and no missing-key
  // error arises.
  auto texts = decode_arg("capture_permission_guide", {"texts", ParamKind::kAnyJson}, &args, false);
  ASSERT_TRUE(texts.has_value());
  EXPECT_TRUE(std::get<json>(*texts).is_null());
  auto limit = decode_arg("recent_clips", {"limit", ParamKind::kCount}, &args, false);
  ASSERT_TRUE(limit.has_value());
  EXPECT_EQ(std::get<std::uint64_t>(*limit), 0u);
  // This is 2^64 - 1, the largest 64-bit count. A detour through a signed or floating type would
  // change it.
  auto big = decode_arg("x", {"big", ParamKind::kCount}, &args, false);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(std::get<std::uint64_t>(*big), 18446744073709551615ull);
  // A body that is not an object has none of the keys.
  const json list = json::parse("[1]");
  EXPECT_EQ(decode_arg("analyze", {"text", ParamKind::kString}, &list, false).error(),
            "invalid args `text` for command `analyze`: command analyze missing required key text");
}

}  // namespace
}  // namespace tessoru
