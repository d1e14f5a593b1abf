/*
 * Checks how JSON text is read: which text is refused and at which position, which values come
 * out, and how typed accessors report a mismatch. parse_strict serves as the reference: the same
 * text also goes through parse_document or parse_strict_each, and both must give equal values or
 * the same error text. each_whole puts streamed elements back into one DOM so that this comparison
 * is possible. nested builds towers of brackets for the depth checks. Errors are compared by
 * wording, line and column, so the layout of the sample texts matters.
 */
#include "base/json_reader.h"

#include <gtest/gtest.h>

#include "base/json_depth.h"
#include "base/json_each.h"

#include <expected>
#include <string>
#include <vector>

namespace json = tessoru_base::json;

namespace {

TEST(JsonReader, DuplicateKeyNamesTheKeyAndWhere) {
  auto r = json::parse_strict(R"({"a":1,"a":2})");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "duplicate field `a`");
  EXPECT_EQ(r.error().line, 1u);
  EXPECT_EQ(r.error().column, 8u);  // the second "a"
  EXPECT_EQ(r.error().text(), "duplicate field `a` at line 1 column 8");

  // Nested, on a later line, after a number and blanks; the located parse agrees.
  const std::string text = "{\n  \"x\": {\"b\": 1.5 ,\n    \"c\": [1, {\"k\": 0, \"k\": 1}]}}";
  auto nested = json::parse_strict(text);
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().text(), "duplicate field `k` at line 3 column 23");
  auto doc = json::parse_document(text);
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().text(), nested.error().text());

  // The same key in sibling objects is fine.
  EXPECT_TRUE(json::parse_strict(R"([{"a":1},{"a":2}])").has_value());
}

TEST(JsonReader, WideObjectKeepsOrderAndRefusesDuplicates) {
  // 100,000 members named in a scrambled order (i * 7919 mod n visits every index once), each
  // holding its own position, so the order kept and every value are checked independently.
  constexpr std::size_t n = 100'000;
  // Since 7919 shares no factor with 100,000, no two positions below n give the same name.
  // Position 1 gives w7919 and position 13 gives w2947, because 13 * 7919 = 102947.
  const auto name = [](std::size_t i) { return "w" + std::to_string(i * 7919 % n); };
  std::string text = "{";
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += ',';
    text += '"' + name(i) + "\":" + std::to_string(i);
  }
  // `text` itself stays without its closing brace, so the duplicate cases below can append one
  // more member to it.
  const std::string whole = text + "}";
  // Both entry points, the bare DOM of each.
  const auto both = [](const std::string& t) {
    std::vector<std::expected<json::Dom, json::ParseError>> out{json::parse_strict(t)};
    auto doc = json::parse_document(t);
    // The two parsers return different types, so the located result is turned into the bare DOM or
    // its error. Callers can then loop over both results with the same checks.
    if (doc) {
      out.emplace_back(doc->take_dom());
    } else {
      out.emplace_back(std::unexpected(doc.error()));
    }
    return out;
  };

  for (const auto& dom : both(whole)) {
    ASSERT_TRUE(dom.has_value()) << dom.error().text();
    ASSERT_EQ(dom->size(), n);
    std::size_t i = 0;
    for (const auto& [key, value] : dom->items()) {
      // ASSERT rather than EXPECT ends the test at the first wrong member; a shifted order would
      // otherwise print up to 100,000 failures.
      ASSERT_EQ(key, name(i));
      ASSERT_EQ(value.get<std::size_t>(), i);
      ++i;
    }
  }

  // A name seen early, in the middle and last, given again at the end; and a repeat among the
  // first few members of a wide object.
  for (const std::size_t again : {std::size_t{0}, std::size_t{3}, n / 2, n - 1}) {
    // `again` is a position, not the number in the name: position 3 is w23757, n / 2 is w50000 and
    // n - 1 is w92081.
    const std::string twice = text + ",\"" + name(again) + "\":0}";
    // The error points at the opening quote of the repeated name. The added comma sits at
    // text.size() + 1, columns counting from 1, and the quote comes right after it.
    const std::size_t column = text.size() + 2;
    for (const auto& r : both(twice)) {
      ASSERT_FALSE(r.has_value()) << again;
      EXPECT_EQ(r.error().text(),
                "duplicate field `" + name(again) + "` at line 1 column " + std::to_string(column));
    }
  }
  // substr(1) drops the opening brace of the wide object, so its members follow the three short
  // ones in a single object. The second "a" opens at column 14, after `{"a":1,"b":2,`.
  const std::string early = "{\"a\":1,\"b\":2,\"a\":3," + whole.substr(1);
  EXPECT_EQ(json::parse_strict(early).error().text(), "duplicate field `a` at line 1 column 14");
}

// Declared ahead of its definition because the next test needs it. The default brackets may stand
// only here; repeating them at the definition would not compile.
std::string nested(std::size_t depth, char open = '[', char close = ']');

// The elements parse_strict_each hands over for a root of `kind`, put back together, or its error.
std::expected<json::Dom, json::ParseError> each_whole(const std::string& text,
                                                      json::Dom::value_t kind,
                                                      std::size_t* handed = nullptr) {
  // Starts as an empty container of the requested kind, because the callback appends to it and an
  // empty root never calls the callback.
  json::Dom whole(kind);
  std::size_t count = 0;
  auto root = json::parse_strict_each(text, kind, [&](std::string_view name, json::Dom&& v) {
    ++count;
    if (kind == json::Dom::value_t::object) {
      // Appends straight to the vector beneath the ordered object. The object's own insertion
      // searches the existing keys first, which would take quadratic time for 100,000 members and
      // would silently drop a name handed over twice.
      whole.get_ref<json::Dom::object_t&>().Container::emplace_back(std::string(name),
                                                                    std::move(v));
    } else {
      whole.push_back(std::move(v));
    }
  });
  // Set before the error check, so a caller learns the count even when parsing fails part of the
  // way through.
  if (handed) *handed = count;
  if (!root) return std::unexpected(root.error());
  if (root->type() != kind) return root;  // answered whole
  // When the root has the requested kind, its elements went to the callback, so the returned root
  // must be an empty container. A root of another kind, such as `7` read as an array, was returned
  // just above with its value intact.
  EXPECT_EQ(*root, json::Dom(kind));
  return whole;
}

TEST(JsonReader, EachElementIsHandedOverAsParseStrictReadsIt) {
  // One level past the limit. Wrapped in another pair of brackets below, it also checks a text
  // whose excess lies inside an element of the root.
  const std::string deep = nested(json::kMaxDepth + 1);
  const std::string texts[] = {
      "[]",
      "{}",
      " [1, -2, 3.5, \"x\", null, true] ",
      R"([{"a":1,"b":[{"c":{}}]},[],[[2]]])",
      R"({"k":{"n":[1,{"m":2}]},"j":[],"i":"s"})",
      "\xEF\xBB\xBF[1]",
      "7",
      "\"s\"",
      "null",
      // Errors: a repeated name at the root and inside an element, trailing characters, a syntax
      // error after elements were handed over, ill-formed UTF-8, too deep.
      R"({"a":1,"b":2,"a":3})",
      R"([{"a":1,"a":2}])",
      R"({"x":{"a":1,"a":2}})",
      "[1,2] 3",
      "{\"a\":1}\n\n}",
      "[1,2,",
      R"({"a":1,"b")",
      "[\"\xff\"]",
      deep,
      "[" + deep + "]",
  };
  // Each text is read once as an array and once as an object, so a text like `[1]` covers both a
  // root that is handed over in pieces and a root that comes back whole.
  for (const auto& text : texts) {
    const auto want = json::parse_strict(text);
    for (const auto kind : {json::Dom::value_t::array, json::Dom::value_t::object}) {
      const auto got = each_whole(text, kind);
      // Must stop here on a mismatch: the branches below read the value or the error of `got`
      // according to what `want` holds, and the wrong one of the two is not there to be read.
      ASSERT_EQ(got.has_value(), want.has_value()) << text;
      if (want) {
        EXPECT_EQ(*got, *want) << text;
      } else {
        EXPECT_EQ(got.error().text(), want.error().text()) << text;
      }
    }
  }

  // A wide root keeps its order, hands over every member, and a name repeated last is refused
  // where parse_strict refuses it.
  constexpr std::size_t n = 100'000;
  std::string text = "{";
  for (std::size_t i = 0; i < n; ++i) {
    text += (i > 0 ? ",\"w" : "\"w") + std::to_string(i * 7919 % n) + "\":" + std::to_string(i);
  }
  std::size_t handed = 0;
  const auto wide = each_whole(text + "}", json::Dom::value_t::object, &handed);
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(handed, n);
  EXPECT_EQ(*wide, *json::parse_strict(text + "}"));
  // The product is taken before the remainder: 50,000 * 7919 = 395,950,000, which leaves 50,000.
  // The repeated name is therefore w50000, first given halfway through the object.
  const std::string twice = text + ",\"w" + std::to_string(n / 2 * 7919 % n) + "\":0}";
  const auto refused = each_whole(twice, json::Dom::value_t::object);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), json::parse_strict(twice).error().text());
  // Equal error texts alone would also pass if both parsers failed for some other shared reason,
  // so the kind of error is checked as well.
  EXPECT_TRUE(refused.error().message.starts_with("duplicate field `w")) << refused.error().message;
}

TEST(JsonReader, SyntaxAndTrailingErrorsCarryPositions) {
  struct Case {
    std::string text;
    // Only the beginning of the message is compared, which leaves the parser's further detail free
    // to differ.
    std::string message_start;
    std::size_t line, column;
  };
  const Case cases[] = {
      {"{\"a\":1} x", "trailing characters", 1, 9},
      {"[1]\n\n]", "trailing characters", 3, 1},
      {"{} {}", "trailing characters", 1, 4},
      {"{\"a\" 1}", "syntax error while parsing object separator", 1, 6},
      {"{\"a\":\n  tru}", "syntax error while parsing value", 2, 6},
      {"", "syntax error while parsing value", 1, 1},
      {"[1,", "syntax error while parsing value", 1, 4},
      {"[\"\xff\"]", "syntax error while parsing value - invalid string: ill-formed UTF-8", 1, 3},
      {"[1e400]", "number overflow", 1, 6},
  };
  for (const auto& c : cases) {
    auto r = json::parse_strict(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_TRUE(r.error().message.starts_with(c.message_start)) << r.error().message;
    EXPECT_EQ(r.error().line, c.line) << c.text;
    EXPECT_EQ(r.error().column, c.column) << c.text;
  }
  // Blanks, tabs, line feeds and carriage returns may follow the document.
  EXPECT_TRUE(json::parse_strict("{\"a\":1} \t\r\n").has_value());
}

// nested(2) gives `[[]]`. With a blank as `close` the brackets stay open, so the text is
// unfinished as well as deep.
std::string nested(std::size_t depth, char open, char close) {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(JsonReader, NestingStopsAtTheDepthLimit) {
  EXPECT_TRUE(json::parse_strict(nested(json::kMaxDepth)).has_value());
  EXPECT_TRUE(json::parse_document(nested(json::kMaxDepth)).has_value());

  // One level more is refused where the extra level opens, by both entry points.
  const std::string objects = "{\"a\":" + nested(json::kMaxDepth) + "}";
  // Both texts reach 513 levels: the first with arrays alone, the second with one object around
  // 512 arrays, which shows that objects and arrays count towards the same limit.
  for (const auto& text : {nested(json::kMaxDepth + 1), objects}) {
    auto r = json::parse_strict(text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "nesting deeper than 512 levels");
    EXPECT_EQ(r.error().line, 1u);
    // The refused bracket is the 513th level. In the array text that is column 513; in the object
    // text the five characters `{"a":` come first, and the 512th array bracket lands on 5 + 512 =
    // 517.
    EXPECT_EQ(r.error().column, text[0] == '{' ? 517u : 513u);
    auto doc = json::parse_document(text);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().text(), r.error().text());
  }

  // A hostile depth is refused without building or walking it.
  const std::string deep = nested(100'000, '[', ' ');
  EXPECT_FALSE(json::parse_strict(deep).has_value());
  EXPECT_FALSE(json::parse_document(deep).has_value());
}

TEST(JsonBounded, RefusesTooDeepAndInvalidTextAsDiscarded) {
  // parse_bounded returns the DOM type named by the caller and has no separate error value.
  // Failure shows only as a discarded value, which is why the cases below ask is_discarded().
  EXPECT_EQ(json::parse_bounded<nlohmann::json>(R"({"a":[1,{"b":null}]})"),
            nlohmann::json::parse(R"({"a":[1,{"b":null}]})"));
  const auto ordered = json::parse_bounded<nlohmann::ordered_json>(R"({"z":1,"a":2})");
  // The ordered type keeps "z" first; nlohmann::json sorts its keys and would begin with "a".
  EXPECT_EQ(ordered.begin().key(), "z");
  EXPECT_FALSE(json::parse_bounded<nlohmann::json>(nested(json::kMaxDepth)).is_discarded());
  for (const std::string& text :
       {nested(json::kMaxDepth + 1), nested(100'000, '{', '}'), nested(100'000, '[', ' '),
        std::string("[1] x"), std::string(""), std::string("{\"a\":}")}) {
    // The failure note is cut to 20 characters because some of these texts are 200,000 characters
    // long.
    EXPECT_TRUE(json::parse_bounded<nlohmann::json>(text).is_discarded()) << text.substr(0, 20);
    EXPECT_TRUE(json::parse_bounded<nlohmann::ordered_json>(text).is_discarded());
  }
}

TEST(JsonReader, NumbersKeepTheirKind) {
  auto r = json::parse_strict(R"({"u":5,"i":-5,"f":5.0,"e":1e2,"z":-0,"big":18446744073709551615})");
  ASSERT_TRUE(r.has_value());
  const auto& d = *r;
  EXPECT_TRUE(d["u"].is_number_unsigned());
  // is_number_integer() is also true for unsigned values, so the second check is what tells -5
  // apart from 5.
  EXPECT_TRUE(d["i"].is_number_integer() && !d["i"].is_number_unsigned());
  EXPECT_TRUE(d["f"].is_number_float());
  EXPECT_TRUE(d["e"].is_number_float());
  EXPECT_TRUE(d["z"].is_number_integer());
  EXPECT_EQ(d["big"].get<std::uint64_t>(), 18446744073709551615u);
  // Declaration order is kept.
  EXPECT_EQ(d.begin().key(), "u");
  // The kind survives but the spelling may not: 1e2 is written as 100.0 and so still reads back as
  // a float, while -0 was read as an integer and loses its sign.
  EXPECT_EQ(d.dump(), R"({"u":5,"i":-5,"f":5.0,"e":100.0,"z":0,"big":18446744073709551615})");
}

constexpr const char* kCard = R"({
  "id": 7,
  "lemma": "食べる",
  "ease": 2.5,
  "reps": 3,
  "sourceId": null,
  "learning": true,
  "extra": {"ignored": [1, 2]},
  "tags": ["a", "b"]
})";

TEST(JsonReader, TypedAccessors) {
  auto doc = json::parse_document(kCard);
  ASSERT_TRUE(doc.has_value()) << doc.error().text();
  const auto card = doc->root();
  EXPECT_EQ(card.member_as<std::int64_t>("id").value(), 7);
  EXPECT_EQ(card.member_as<std::string>("lemma").value(), "食べる");
  EXPECT_FLOAT_EQ(card.member_as<float>("ease").value(), 2.5f);
  EXPECT_EQ(card.member_as<std::uint32_t>("reps").value(), 3u);
  EXPECT_FLOAT_EQ(card.member_as<float>("reps").value(), 3.0f);  // a float member takes integers
  EXPECT_TRUE(card.member_as<bool>("learning").value());
  // Null and absent both count as success with an empty optional. The outer value() unwraps the
  // result, and the comparison is with the optional inside it.
  EXPECT_EQ(card.member_nullable<std::int64_t>("sourceId").value(), std::nullopt);
  EXPECT_EQ(card.member_nullable<std::int64_t>("absent").value(), std::nullopt);
  // "relearnAtMinute" is not in the card, so the fallback is returned; the next line shows that a
  // present member wins over its fallback.
  EXPECT_EQ(card.member_or<std::int64_t>("relearnAtMinute", 0).value(), 0);
  EXPECT_EQ(card.member_or<std::int64_t>("id", 0).value(), 7);

  auto tags = card.member("tags").value().elements();
  ASSERT_TRUE(tags.has_value());
  ASSERT_EQ(tags->size(), 2u);
  EXPECT_EQ((*tags)[1].as<std::string>().value(), "b");
  EXPECT_EQ((*tags)[1].line(), 9u);
  EXPECT_EQ((*tags)[1].column(), 17u);
  EXPECT_EQ(card.member("tags")->line(), 9u);  // positions stay right after a skipped member
}

TEST(JsonReader, TypedAccessorErrors) {
  // Each case reads {"v": ...} as the type named by the helper below.
  auto read = [](const std::string& text, const std::string& type) -> std::string {
    auto doc = json::parse_document(text);
    // The prefix keeps a text that fails to parse from passing for an accessor error.
    if (!doc) return "parse: " + doc.error().text();
    const auto root = doc->root();
    // Each accessor returns a result with its own value type, hence the generic parameter. Only
    // "ok" or the error text is kept, so one table can hold the cases for different types.
    auto check = [&](auto r) { return r ? std::string("ok") : r.error().text(); };
    if (type == "u32") return check(root.member_as<std::uint32_t>("v"));
    if (type == "i64") return check(root.member_as<std::int64_t>("v"));
    if (type == "u64") return check(root.member_as<std::uint64_t>("v"));
    if (type == "f32") return check(root.member_as<float>("v"));
    if (type == "bool") return check(root.member_as<bool>("v"));
    if (type == "string") return check(root.member_as<std::string>("v"));
    if (type == "nullable") return check(root.member_nullable<std::int64_t>("v"));
    if (type == "seq") {
      auto m = root.member("v");
      return m ? check(m->elements()) : m.error().text();
    }
    // A misspelt type name in the table ends up here and fails the comparison instead of being
    // skipped.
    return "bad case";
  };
  // "invalid type" means the wrong kind of value, "invalid value" a number of a fitting kind that
  // is out of range: 4294967296 is one past the largest u32, while 4294967295 is accepted. The
  // value follows the six characters `{"v": `, hence column 7. A missing field has no position of
  // its own and is placed at the object that lacks it.
  const struct {
    const char* text;
    const char* type;
    const char* want;
  } cases[] = {
      {R"({"v": -1})", "u32", "invalid value: integer `-1`, expected u32 at line 1 column 7"},
      {R"({"v": 4294967296})", "u32", "invalid value: integer `4294967296`, expected u32 at line 1 column 7"},
      {R"({"v": 4294967295})", "u32", "ok"},
      {R"({"v": 1.0})", "i64", "invalid type: floating point `1.0`, expected i64 at line 1 column 7"},
      {R"({"v": 9223372036854775808})", "i64", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 7"},
      {R"({"v": -9223372036854775808})", "i64", "ok"},
      {R"({"v": 18446744073709551615})", "u64", "ok"},
      {R"({"v": 1e39})", "f32", "invalid value: floating point `1e+39`, expected f32 at line 1 column 7"},
      {R"({"v": "x"})", "f32", "invalid type: string \"x\", expected f32 at line 1 column 7"},
      {R"({"v": 1})", "bool", "invalid type: integer `1`, expected a boolean at line 1 column 7"},
      {R"({"v": null})", "string", "invalid type: null, expected a string at line 1 column 7"},
      {R"({"v": []})", "string", "invalid type: sequence, expected a string at line 1 column 7"},
      {R"({"v": "7"})", "nullable", "invalid type: string \"7\", expected i64 at line 1 column 7"},
      {R"({"v": {}})", "seq", "invalid type: map, expected a sequence at line 1 column 7"},
      {"{\n \"w\": 1\n}", "u32", "missing field `v` at line 1 column 1"},
      {R"([{"v": 1}])", "u32", "invalid type: sequence, expected a map at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text, c.type), c.want) << c.text;
}

TEST(JsonReader, DocumentOutlivesMoves) {
  auto doc = json::parse_document(R"({"a":{"b":[true]}})");
  ASSERT_TRUE(doc.has_value());
  // Positions and values are read only after the move, so they have to travel with the document
  // rather than depend on where it was first built.
  json::Document moved = std::move(*doc);
  auto b = moved.root().member("a")->member("b");
  ASSERT_TRUE(b.has_value());
  // The array opens after the ten characters `{"a":{"b":`.
  EXPECT_EQ(b->column(), 11u);
  EXPECT_TRUE((*b->elements())[0].as<bool>().value());
  const json::Dom dom = moved.take_dom();
  EXPECT_EQ(dom.dump(), R"({"a":{"b":[true]}})");
}

}  // namespace
