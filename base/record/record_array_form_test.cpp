// The record engine's array form on small fixtures: reading by position, surplus and short arrays,
// and the rules every road shares (unknown keys, aliases, defaults, writers' conditions, nesting,
// lists and maps).
#include "base/record/record.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/record/record_fixtures_testing.hpp"

namespace zelt::record {
namespace {

using namespace record_fixtures;

TEST(Record, ArrayForm) {
  const struct {
    const char* text;
    const char* text_error;   // nullptr: reads
    const char* value_error;  // nullptr: reads
  } call_cases[] = {
      {R"(["1","function",{"name":"f","arguments":"{}"}])", nullptr, nullptr},
      {R"(["1","function",["f","{}"]])", nullptr, nullptr},
      {R"(["1","function"])", "invalid length 2, expected struct ToolCall with 3 elements at line 1 column 16",
       "invalid length 2, expected struct ToolCall with 3 elements"},
      {"[]", "invalid length 0, expected struct ToolCall with 3 elements at line 1 column 2",
       "invalid length 0, expected struct ToolCall with 3 elements"},
      {R"(["1","function",["f","{}"],4])", "trailing characters at line 1 column 28",
       "invalid length 4, expected fewer elements in array"},
      {R"(["1","function",["f","{}"],])", "trailing comma at line 1 column 28", nullptr},
      {R"(["1","function",["f"]])", "invalid length 1, expected struct FunctionCall with 2 elements at line 1 column 21",
       "invalid length 1, expected struct FunctionCall with 2 elements"},
      {R"([1])", "invalid type: integer `1`, expected a string at line 1 column 2",
       "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : call_cases) {
    SCOPED_TRACE(c.text);
    auto t = from_text<Call>(c.text);
    if (c.text_error == nullptr) {
      EXPECT_TRUE(t) << t.error().message;
    } else {
      ASSERT_FALSE(t);
      EXPECT_EQ(t.error().message, c.text_error);
    }
    auto parsed = nlohmann::json::parse(c.text, nullptr, false);
    if (parsed.is_discarded()) continue;
    auto v = from_json<Call>(parsed);
    if (c.value_error == nullptr) {
      EXPECT_TRUE(v) << v.error().message;
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().message, c.value_error);
    }
  }
}

TEST(Record, HeldValuesReportASurplusArrayAsElementsInSequence) {
  EXPECT_EQ(from_held<Call>(Buffered::parse(R"(["1","f",["n","a"],4])")).error().message,
            "invalid length 4, expected 3 elements in sequence");
  EXPECT_EQ(from_held<Function>(Buffered::parse(R"(["n","a",1])")).error().message,
            "invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ(elements_in_sequence(1), "1 element in sequence");
  EXPECT_EQ(with_elements("struct Head", 1), "struct Head with 1 element");
}

TEST(Record, SurplusElementsAreDroppedUnreadWhenTheContextSaysSo) {
  // At every depth, and without looking at what the surplus holds.
  const Buffered nested = Buffered::parse(R"(["1","f",["n","a",{"not":"read"}],"extra",[1]])");
  ValueContext c;
  c.road = Road::held;
  c.surplus = Surplus::drop;
  Call call;
  ASSERT_TRUE(read_value(c, nested, call)) << c.error.message;
  EXPECT_EQ(call.id, "1");
  EXPECT_EQ(call.function.arguments, "a");
  // Short arrays are still short.
  ValueContext s;
  s.surplus = Surplus::drop;
  Call short_call;
  EXPECT_FALSE(read_value(s, nlohmann::json::parse(R"(["1"])"), short_call));
  EXPECT_EQ(s.error.message, "invalid length 1, expected struct ToolCall with 3 elements");
}

TEST(Record, ShortArrayTakesDefaultsAndCountsFieldPositionsOrElementsRead) {
  // [first] skips the defaulted middle: field position 2, one element read.
  EXPECT_EQ(from_text<Gap>(R"(["a"])").error().message, "invalid length 2, expected struct Gap with 4 elements at line 1 column 5");
  EXPECT_EQ(from_text<GapCounted>(R"(["a"])").error().message,
            "invalid length 1, expected struct GapCounted with 4 elements at line 1 column 5");
  EXPECT_EQ(from_json<Gap>(nlohmann::json::parse(R"(["a"])")).error().message,
            "invalid length 2, expected struct Gap with 4 elements");
  // An optional field without a default is required in the array form, although its key may be
  // missing from the object form.
  EXPECT_EQ(from_text<Gap>(R"(["a",1,"c"])").error().message,
            "invalid length 3, expected struct Gap with 4 elements at line 1 column 11");
  auto object = from_text<Gap>(R"({"first":"a","last":"c"})");
  ASSERT_TRUE(object) << object.error().message;
  EXPECT_EQ(object->middle, 3u);
  EXPECT_FALSE(object->maybe);
  auto array = from_text<Gap>(R"(["a",1,"c",null])");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(array->middle, 1u);
}

TEST(Record, MissingKeyPointsAtOrBeforeTheClosingBrace) {
  EXPECT_EQ(from_text<Probe>("{}").error().message, "missing field `name` at line 1 column 2");
  EXPECT_EQ(from_text<Top>("{}").error().message, "missing field `enabled` at line 1 column 1");
  EXPECT_EQ(from_text<Top>("{\"x\": 1 }").error().message, "missing field `enabled` at line 1 column 8");
}

TEST(Record, RecordsThatRejectUnknownKeysDoSoOnEveryRoad) {
  constexpr std::string_view kUnknown = "unknown field `extra`, expected one of `tool`, `limit`, `note`";
  struct Case {
    const char* text;
    const char* text_error;  // nullptr: read succeeds
  };
  const Case cases[] = {
      {R"({"tool_name":"t","limit":2})", nullptr},
      {R"({"tool":"t","extra":1})", "unknown field `extra`, expected one of `tool`, `limit`, `note` at line 1 column 19"},
      // The unknown key ends the read before its value is looked at.
      {R"({"extra":{"deep":[}})", "unknown field `extra`, expected one of `tool`, `limit`, `note` at line 1 column 8"},
      // The array form has no keys to refuse.
      {R"(["t",1,null])", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = from_text<Closed>(c.text);
    if (c.text_error == nullptr) {
      EXPECT_TRUE(t) << t.error().message;
    } else {
      ASSERT_FALSE(t);
      EXPECT_EQ(t.error().message, c.text_error);
    }
    auto parsed = nlohmann::json::parse(c.text, nullptr, false);
    if (parsed.is_discarded()) continue;
    auto v = from_json<Closed>(parsed);
    auto h = from_held<Closed>(Buffered::parse(c.text));
    if (c.text_error == nullptr) {
      EXPECT_TRUE(v) << v.error().message;
      EXPECT_TRUE(h) << h.error().message;
    } else {
      ASSERT_FALSE(v);
      ASSERT_FALSE(h);
      EXPECT_EQ(v.error().message, kUnknown);
      EXPECT_EQ(h.error().message, kUnknown);
    }
  }
  // Nested in a record that skips unknown keys, the refusal still ends the whole read.
  EXPECT_EQ(from_text<Holder>(R"({"other":1,"closed":[{"tool":"a"},{"x":1}]})").error().message,
            "unknown field `x`, expected one of `tool`, `limit`, `note` at line 1 column 38");
  ValueContext c;
  Holder nested;
  ASSERT_FALSE(read_value(c, nlohmann::json::parse(R"({"closed":[{"tool":"a"},{"x":1}]})"), nested));
  EXPECT_EQ(c.error.message, "unknown field `x`, expected one of `tool`, `limit`, `note`");
  EXPECT_EQ(c.error.path_text(), "closed[1]");
  EXPECT_EQ(unknown_field("k", std::vector<std::string_view>{"a"}), "unknown field `k`, expected `a`");
  EXPECT_EQ(unknown_field("k", std::vector<std::string_view>{"a", "b"}), "unknown field `k`, expected `a` or `b`");
  EXPECT_EQ(unknown_field("k", {}), "unknown field `k`, there are no fields");
}

TEST(Record, AliasesNeverReadFieldsAndDefaultsBuiltAfresh) {
  auto r = from_text<Renamed>(R"({"tool_name":"t","written_only":"ignored","legacy":"l"})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->tool, "t");
  EXPECT_EQ(r->written_only, "w");
  EXPECT_EQ(r->legacy, "l");
  EXPECT_EQ(to_text_compact(*r), R"({"tool":"t","written_only":"w"})");
  // A key and its alias together are the same key twice; a parsed value can hold both.
  EXPECT_EQ(from_text<Renamed>(R"({"tool":"a","tool_name":"b"})").error().message,
            "duplicate field `tool` at line 1 column 23");
  EXPECT_EQ(from_json<Renamed>(nlohmann::json::parse(R"({"tool":"a","tool_name":"b"})")).error().message,
            "duplicate field `tool`");
  // The never-read field takes no element of the array form.
  auto array = from_text<Renamed>(R"(["t",null])");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(array->tool, "t");

  auto split = from_text<Split>(R"({"agent_id":"a"})");
  ASSERT_TRUE(split) << split.error().message;
  EXPECT_EQ(split->split, "validation");
  EXPECT_EQ(from_text<Split>(R"(["a"])")->split, "validation");
  EXPECT_EQ(from_text<Split>(R"({"agent_id":"a","split":"test"})")->split, "test");
}

TEST(Record, DefaultsTakeTheClockOfTheReadContext) {
  ReadContext at;
  at.clock = [] { return base::WallTime(std::chrono::seconds(1234)); };
  // The object form and the array form, on every road.
  for (const char* text : {R"({"id":"a"})", R"(["a"])"}) {
    SCOPED_TRACE(text);
    auto t = from_text<Stamped>(text, at);
    auto v = from_json<Stamped>(nlohmann::json::parse(text), at);
    auto h = from_held<Stamped>(Buffered::parse(text), at);
    ASSERT_TRUE(t && v && h);
    EXPECT_EQ(t->at, 1234);
    EXPECT_EQ(v->at, 1234);
    EXPECT_EQ(h->at, 1234);
  }
  // Nested records read with the same context.
  auto list = from_text<std::vector<Stamped>>(R"([{"id":"a"},{"id":"b"}])", at);
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_EQ(list->at(1).at, 1234);
  // A key given wins over the clock; a read given no context reads the system clock.
  EXPECT_EQ(from_text<Stamped>(R"({"id":"a","at":5})", at)->at, 5);
  EXPECT_GT(from_text<Stamped>(R"({"id":"a"})")->at, 1700000000);
}

TEST(Record, WritersLeaveKeysOutUnderTheirConditions) {
  Skips s;
  s.pair = {1};
  EXPECT_EQ(to_text_compact(s), R"({"ratio":0.72,"widened":0.7200000286102295})");
  EXPECT_EQ(to_json(s).dump(), R"({"ratio":0.7200000286102295,"widened":0.7200000286102295})");
  s.flag = true;
  s.zero = 1;
  s.text = "t";
  s.rounds = 9;
  s.pair = {1, 2};
  EXPECT_EQ(to_text_compact(s),
            R"({"flag":true,"zero":1,"text":"t","rounds":9,"pair":[1,2],"ratio":0.72,"widened":0.7200000286102295})");
}

TEST(Record, NestingIsLimitedOnEveryRoad) {
  // 127 levels, the outer object included, read; 128 do not.
  auto deep_value = [](int levels) {
    nlohmann::json v = nlohmann::json::object();
    for (int i = 1; i < levels; ++i) v = nlohmann::json{{"children", nlohmann::json::array({v})}};
    return v;
  };
  // Each item is an object inside an array: two levels per item.
  EXPECT_TRUE(from_json<Item>(deep_value(63)));
  EXPECT_EQ(from_json<Item>(deep_value(65)).error().message, "recursion limit exceeded");
  EXPECT_TRUE(from_text<Item>(deep_value(63).dump()));
  EXPECT_EQ(from_text<Item>(deep_value(65).dump()).error().message, "recursion limit exceeded at line 1 column 832");

  // A generic field inside a record: 126 nested arrays read, 127 do not.
  auto any_text = [](int arrays) {
    return "{\"name\":\"a\",\"any\":" + std::string(static_cast<std::size_t>(arrays), '[') +
           std::string(static_cast<std::size_t>(arrays), ']') + "}";
  };
  struct WithAny {
    nlohmann::json any;
  };
  EXPECT_TRUE(parse_json(any_text(126)));
  EXPECT_FALSE(parse_json(any_text(127)));
  nlohmann::json deep = nlohmann::json::array();
  for (int i = 0; i < 200; ++i) deep = nlohmann::json::array({deep});
  EXPECT_EQ(from_json<nlohmann::json>(deep).error().message, "recursion limit exceeded");
}

TEST(Record, ReadsOfListsAndWholeTextLists) {
  auto list = from_text<std::vector<Call>>(R"( [ ["1","f",["n","a"]] , {"id":"2","type":"f","function":{"name":"m","arguments":""}} ] )");
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].function.name, "m");
  EXPECT_TRUE(from_text<std::vector<Call>>("[ \t\n ]")->empty());
  EXPECT_EQ(from_text<std::vector<Call>>("null").error().message, "invalid type: null, expected a sequence at line 1 column 4");
  EXPECT_EQ(from_text<std::vector<Call>>("[] x").error().message, "trailing characters at line 1 column 4");
  EXPECT_EQ(from_text<std::vector<std::uint64_t>>("[1,2,-3]").error().message,
            "invalid value: integer `-3`, expected u64 at line 1 column 7");
  EXPECT_EQ(from_json<std::vector<Call>>(nlohmann::json::object()).error().message, "invalid type: map, expected a sequence");

  std::vector<Limits> many(40000);
  auto big = from_json<std::vector<Limits>>(to_json(many));
  ASSERT_TRUE(big) << big.error().message;
  EXPECT_EQ(big->size(), 40000u);
}

TEST(Record, MapsWithIntegerKeysAndRepeatedKeys) {
  using ByNumber = std::map<std::uint32_t, std::string>;
  auto m = from_text<ByNumber>(R"({"2":"b","1":"a","2":"c"})");
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->at(2), "c");
  EXPECT_EQ(m->begin()->first, 1u);
}

// An integer key is a decimal number right inside its quotes; both roads refuse the same keys with
// the same message, the text road with the point inside the key (the value road without one).
TEST(Record, IntegerMapKeysAreNumbersInQuotes) {
  using ByU64 = std::map<std::uint64_t, int>;
  using ByI32 = std::map<std::int32_t, int>;
  const struct {
    const char* key;
    const char* u64_error;  // "" when it reads
    const char* i32_error;
  } cases[] = {
      {"2", "", ""},
      {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 4", ""},
      {"1.5", "invalid type: floating point `1.5`, expected u64 at line 1 column 5",
       "invalid type: floating point `1.5`, expected i32 at line 1 column 5"},
      {"1e3", "invalid type: floating point `1000.0`, expected u64 at line 1 column 5",
       "invalid type: floating point `1000.0`, expected i32 at line 1 column 5"},
      {"2x", "expected `\"` at line 1 column 4", "expected `\"` at line 1 column 4"},
      {"x", "invalid value: expected key to be a number in quotes at line 1 column 2",
       "invalid value: expected key to be a number in quotes at line 1 column 2"},
      {" 2", "invalid value: expected key to be a number in quotes at line 1 column 2",
       "invalid value: expected key to be a number in quotes at line 1 column 2"},
      {"", "invalid value: expected key to be a number in quotes at line 1 column 2",
       "invalid value: expected key to be a number in quotes at line 1 column 2"},
      {"4294967296", "", "invalid value: integer `4294967296`, expected i32 at line 1 column 12"},
  };
  const auto without_point = [](std::string message) {
    const auto at = message.find(" at line ");
    return at == std::string::npos ? message : message.substr(0, at);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string text = std::string("{\"") + c.key + "\":1}";
    const auto check = [&](auto by_text, auto by_value, const char* error) {
      if (*error == 0) {
        ASSERT_TRUE(by_text) << by_text.error().message;
        ASSERT_TRUE(by_value) << by_value.error().message;
        EXPECT_EQ(*by_text, *by_value);
        EXPECT_EQ(by_text->size(), 1u);
        return;
      }
      ASSERT_FALSE(by_text);
      EXPECT_EQ(by_text.error().message, error);
      ASSERT_FALSE(by_value);
      EXPECT_EQ(by_value.error().message, without_point(error));
    };
    const auto tree = nlohmann::json::parse(text);
    check(from_text<ByU64>(text), from_json<ByU64>(tree), c.u64_error);
    check(from_text<ByI32>(text), from_json<ByI32>(tree), c.i32_error);
  }
  // Entries are ordered by number, not by text; a repeated number keeps the later value.
  const auto m = from_text<ByU64>(R"({"10":1,"2":2,"10":3})");
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(record::to_text_compact(*m), R"({"2":2,"10":3})");
}

}  // namespace
}  // namespace zelt::record
