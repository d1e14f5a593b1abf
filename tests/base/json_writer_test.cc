/*
 * Checks the exact text that json::Writer and the to_json helpers produce, in compact and in
 * pretty form. Card and Note write themselves through a write_json member that receives the
 * writer, so the same code serves a lone record, a vector of records and a record nested in a
 * larger document. Further cases cover numbers without a JSON spelling, string escapes, ill-formed
 * UTF-8, DOM values and unbalanced calls.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace json = tessoru_base::json;

namespace {

struct Card {
  std::string lemma;
  float ease;
  std::optional<std::int64_t> source_id;
  std::vector<std::string> tags;
  bool learning;

  void write_json(json::Writer& w) const {
    w.begin_object();
    w.field("lemma", lemma);
    // f32_fraction keeps the fraction on whole numbers: an ease of 3 is written as 3.0, where the
    // plain float form gives 3.
    w.key("ease").f32_fraction(ease);
    w.field("sourceId", source_id);
    w.field("tags", tags);
    w.field("learning", learning);
    w.end_object();
  }
};

struct Note {
  std::string text;
  std::optional<std::string> extra;
  void write_json(json::Writer& w) const {
    // field_if leaves the member out when the optional is empty, while Card's plain field writes
    // it as null.
    w.begin_object().field("text", text).field_if("extra", extra).end_object();
  }
};

TEST(JsonWriter, RecordsKeepDeclarationOrderCompact) {
  const Card card{"食べる", 2.5f, std::nullopt, {"n5", "動詞"}, true};
  EXPECT_EQ(json::to_json(card),
            R"({"lemma":"食べる","ease":2.5,"sourceId":null,"tags":["n5","動詞"],"learning":true})");
  EXPECT_EQ(json::to_json(Note{"a", std::nullopt}), R"({"text":"a"})");
  EXPECT_EQ(json::to_json(Note{"a", "b"}), R"({"text":"a","extra":"b"})");
  EXPECT_EQ(json::to_json(std::vector<Note>{}), "[]");
}

TEST(JsonWriter, Numbers) {
  struct Case {
    std::string got;
    std::string want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A float is written with the shortest digits that read back as the same float. f32_fraction
  // adds ".0" only to digits that look like an integer: 3 becomes 3.0, but 2.5 and 1e+20 already
  // read as floats and stay. NaN and infinity have no JSON spelling and become null.
  const Case cases[] = {
      {json::to_json(0.1f), "0.1"},  // not 0.10000000149011612
      {json::to_json(1.3f), "1.3"},
      {json::to_json(3.0f), "3"},
      {json::to_json(-0.0f), "-0"},
      {json::to_json(std::numeric_limits<float>::max()), "3.4028235e+38"},
      {json::to_json(0.1), "0.1"},
      {json::to_json(1.0 / 3.0), "0.3333333333333333"},
      {json::to_json(nan), "null"},
      {json::to_json(-inf), "null"},
      {json::to_json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {json::to_json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {json::to_json(std::uint32_t{7}), "7"},
      {json::Writer().f32_fraction(3.0f).take(), "3.0"},
      {json::Writer().f32_fraction(2.5f).take(), "2.5"},
      {json::Writer().f32_fraction(-0.0f).take(), "-0.0"},
      {json::Writer().f32_fraction(1e20f).take(), "1e+20"},
      {json::Writer().f32_fraction(nan).take(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(JsonWriter, StringEscapes) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"日本語 中文", "\"日本語 中文\""},  // non-ASCII stays unescaped
      {"a\"b\\c/", R"("a\"b\\c/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"😀", "\"😀\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json::to_json(c.in), c.want) << c.in;
}

TEST(JsonWriter, InvalidUtf8IsReplaced) {
  struct Case {
    std::string in;
    std::string want;
  };
  // U+FFFD, the replacement character, in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  // A sequence cut short counts as one error, so `E3 81` gives one replacement. Where the second
  // byte can't follow the first, each byte is replaced by itself, so the surrogate `ED A0 80`
  // gives three. The literal `"a\xff" "b"` is split because b is a hex digit and would be taken
  // into the escape.
  const Case cases[] = {
      {"a\xff" "b", "a" + r + "b"},
      {"\x80\x80", r + r},                       // lone continuation bytes
      {"\xC0\xAF", r + r},                       // overlong '/'
      {"\xE3\x81", r},                           // truncated あ at the end
      {"\xE3\x81" "x", r + "x"},                 // truncated あ before ASCII
      {"\xED\xA0\x80", r + r + r},               // encoded surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},       // above U+10FFFF
      {"\xF0\x9F\x98" "\xE3\x81\x82", r + "あ"},  // truncated emoji, then a whole kana
  };
  for (const auto& c : cases) EXPECT_EQ(json::to_json(c.in), "\"" + c.want + "\"");
  // Keys are cleaned the same way.
  json::Writer w;
  w.begin_object().field("k\xff", 1).end_object();
  EXPECT_EQ(w.str(), "{\"k" + r + "\":1}");
}

TEST(JsonWriter, PrettyForm) {
  const Card card{"猫", 3.0f, 12, {}, false};
  json::Writer w(true);
  w.begin_object();
  w.field("schemaVersion", 1);
  w.key("vocab").begin_array().value(card).value(card).end_array();
  w.key("empty").begin_object().end_object();
  w.end_object();
  // The indents are absolute: the card sits two levels deep, so its members get six blanks and its
  // closing brace four. The blanks before its opening brace come from the surrounding text below.
  const std::string card_text =
      "{\n"
      "      \"lemma\": \"猫\",\n"
      "      \"ease\": 3.0,\n"
      "      \"sourceId\": 12,\n"
      "      \"tags\": [],\n"
      "      \"learning\": false\n"
      "    }";
  EXPECT_EQ(w.str(),
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"vocab\": [\n"
            "    " + card_text + ",\n"
            "    " + card_text + "\n"
            "  ],\n"
            "  \"empty\": {}\n"
            "}");
  EXPECT_EQ(json::to_json_pretty(std::vector<int>{}), "[]");
  EXPECT_EQ(json::to_json_pretty(std::vector<int>{1, 2}), "[\n  1,\n  2\n]");
}

TEST(JsonWriter, DomValuesAndRaw) {
  auto doc = nlohmann::ordered_json::parse(R"({"z":1,"a":[true,null,-2,1.5,"x\u0001"],"m":{}})");
  EXPECT_EQ(json::to_json(doc), R"({"z":1,"a":[true,null,-2,1.5,"x\u0001"],"m":{}})");
  // The pretty form of a DOM matches nlohmann's own 2-space dump.
  EXPECT_EQ(json::to_json_pretty(doc), doc.dump(2));
  nlohmann::json nan_holder = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(json::to_json(nan_holder), "null");

  json::Writer w;
  // raw() inserts finished JSON without quoting or escaping it, yet it counts as an element, so
  // the comma before 1 is still written.
  w.begin_array().raw(R"({"pre":"made"})").value(1).end_array();
  EXPECT_EQ(w.str(), R"([{"pre":"made"},1])");
}

TEST(JsonWriter, MisuseStillYieldsJson) {
  json::Writer w;
  // Closing the object gives the waiting key a null. The two surplus end calls have nothing left
  // to close and add no text.
  w.begin_object().key("dangling").end_object().end_object().end_array();
  EXPECT_EQ(w.str(), R"({"dangling":null})");
}

}  // namespace
