// The record engine on small fixtures (record_fixtures_testing.hpp): one record with every field
// kind through all writers and readers, and the error texts and positions of both roads
// (record_array_form_test.cpp has the array form and the rules every road shares).
#include "base/record/record.hpp"

#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/record/record_fixtures_testing.hpp"

namespace zelt::record {
namespace {

using namespace record_fixtures;

Every sample() {
  Every e;
  e.text = "中文 \"quoted\" \\ \n\t\x01 end";
  e.flag = true;
  e.u8 = 255;
  e.u16 = 65535;
  e.u32 = 4294967295u;
  e.u64 = 18446744073709551615ull;
  e.size = 12;
  e.i32 = -2147483647 - 1;
  e.i64 = -9223372036854775807ll - 1;
  e.f64 = 0.1;
  e.f32 = 0.72f;
  e.maybe = "here";
  e.list = {"a", "a", "b"};
  e.records = {Limits{1, 2}, Limits{}};
  e.by_name = {{"x", Limits{3, std::nullopt}}};
  e.by_number = {{7, "seven"}, {12, "twelve"}};
  e.nested.budget = 99;
  e.mode = Mode::Shadow;
  e.maybe_mode = Mode::Off;
  e.any = nlohmann::json::parse(R"({"z":[1,-2,3.5,"s",null,true],"a":{}})");
  e.path = "/tmp/资料/a b.txt";
  return e;
}

TEST(Record, EveryFieldKindRoundTripsThroughEveryWriterAndReader) {
  const Every e = sample();
  const std::string compact = to_text_compact(e);
  EXPECT_EQ(compact,
            R"({"text":"中文 \"quoted\" \\ \n\t\u0001 end","flag":true,"u8":255,"u16":65535,"u32":4294967295,)"
            R"("u64":18446744073709551615,"size":12,"i32":-2147483648,"i64":-9223372036854775808,"f64":0.1,"f32":0.72,)"
            R"("maybe":"here","list":["a","a","b"],"records":[{"max_rounds":1,"budget":2},{"max_rounds":8,"budget":null}],)"
            R"("by_name":{"x":{"max_rounds":3,"budget":null}},"by_number":{"7":"seven","12":"twelve"},)"
            R"("nested":{"max_rounds":8,"budget":99},"mode":"shadow","maybe_mode":"off",)"
            R"("any":{"a":{},"z":[1,-2,3.5,"s",null,true]},"path":"/tmp/资料/a b.txt"})");

  auto from_compact = from_text<Every>(compact);
  ASSERT_TRUE(from_compact) << from_compact.error().message;
  // The single-precision value comes back exactly; everything else is equal as written.
  EXPECT_EQ(to_text_compact(*from_compact), compact);
  EXPECT_EQ(*from_compact, e);

  auto from_pretty = from_text<Every>(to_text_pretty(e));
  ASSERT_TRUE(from_pretty) << from_pretty.error().message;
  EXPECT_EQ(*from_pretty, e);

  const nlohmann::json value = to_json(e);
  EXPECT_EQ(value["f32"].get<double>(), 0.7200000286102295);  // widened exactly
  EXPECT_EQ(value.begin().key(), "any");                        // keys in byte order
  auto from_value = from_json<Every>(value);
  ASSERT_TRUE(from_value) << from_value.error().message;
  EXPECT_EQ(*from_value, e);

  // A value that keeps declaration order prints like the compact writer except for the float
  // forms it widens.
  const auto ordered = to_json<Every, nlohmann::ordered_json>(e);
  EXPECT_EQ(ordered.begin().key(), "text");
  auto from_ordered = from_held<Every>(ordered);
  ASSERT_TRUE(from_ordered) << from_ordered.error().message;
  EXPECT_EQ(*from_ordered, e);
}

TEST(Record, PrettyLayout) {
  Limits l;
  l.budget = 5;
  Probe p;
  p.name = "n";
  p.tags = {"a"};
  EXPECT_EQ(to_text_pretty(l), "{\n  \"max_rounds\": 8,\n  \"budget\": 5\n}");
  EXPECT_EQ(to_text_pretty(p),
            "{\n"
            "  \"name\": \"n\",\n"
            "  \"enabled\": true,\n"
            "  \"count\": 0,\n"
            "  \"small\": 0,\n"
            "  \"delta\": 0,\n"
            "  \"size\": 0,\n"
            "  \"ratio\": 0.0,\n"
            "  \"temperature\": 0.7,\n"
            "  \"note\": null,\n"
            "  \"tags\": [\n"
            "    \"a\"\n"
            "  ],\n"
            "  \"labels\": {},\n"
            "  \"mode\": \"on\",\n"
            "  \"limits\": {\n"
            "    \"max_rounds\": 8,\n"
            "    \"budget\": null\n"
            "  }\n"
            "}");
}

// The reading rules every stored record relies on, row by row: what a text yields (the fields it
// sets) or the error it fails with.
TEST(Record, ReadingRulesEdgeList) {
  const struct {
    const char* text;
    const char* error;  // "" when the text reads
  } cases[] = {
      // Unknown keys are read over, repeated or not; a repeated known key fails even when equal.
      {R"({"name":"a","x":1,"x":[{"y":null}]})", ""},
      {R"({"name":"a","count":1,"count":1})", "duplicate field `count` at line 1 column 29"},
      // Keys match byte for byte: another case or a blank makes an unknown key.
      {R"({"NAME":"a","name ":"b"})", "missing field `name` at line 1 column 24"},
      // Only space, tab, line feed and carriage return are whitespace.
      {" \t\r\n{\"name\":\"a\"}\r\n", ""},
      {"\f{\"name\":\"a\"}", "expected value at line 1 column 1"},
      {"{\"name\":\"a\"}\f", "trailing characters at line 1 column 13"},
      {R"({"name":"a",})", "trailing comma at line 1 column 13"},
      {R"({"name":"a" "count":1})", "expected `,` or `}` at line 1 column 13"},
      {R"({"name" "a"})", "expected `:` at line 1 column 9"},
      {R"({"name":"a")", "EOF while parsing an object at line 1 column 11"},
      {R"({"name":"a","note":nul})", "expected ident at line 1 column 23"},
      {R"({"name":"a","note":null})", ""},
      // In the array form an optional field without a default still takes an element.
      {R"(["a"])", "invalid length 8, expected struct Probe with 13 elements at line 1 column 5"},
      {R"(["a",true,1,2,3,4,0.5,0.5,null,[],{},"off",[1,null],5])", "trailing characters at line 1 column 53"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = from_text<Probe>(c.text);
    EXPECT_EQ(r ? std::string() : r.error().message, c.error);
  }
  // A record of one field names "element" in its length text.
  EXPECT_EQ(from_text<One>("[]").error().message, "invalid length 0, expected struct One with 1 element at line 1 column 2");
}

TEST(Record, SetsHoldARepeatedMemberOnceAndWriteInOrder) {
  const struct {
    const char* text;
    const char* result;  // the set written back, or the error
  } cases[] = {
      {"[]", "[]"},
      {R"(["on","off","on"])", R"(["off","on"])"},
      {R"(["shadow",{"off":null}])", R"(["off","shadow"])"},
      {R"(["on","sms"])", "unknown variant `sms`, expected one of `off`, `shadow`, `on` at line 1 column 11"},
      {R"("on")", "invalid type: string \"on\", expected a sequence at line 1 column 4"},
      {"null", "invalid type: null, expected a sequence at line 1 column 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = from_text<std::set<Mode>>(c.text);
    EXPECT_EQ(r ? to_text_compact(*r) : r.error().message, c.result);
  }
  auto value = from_json<std::set<std::string>>(nlohmann::json::parse(R"(["b","a","b"])"));
  ASSERT_TRUE(value) << value.error().message;
  EXPECT_EQ(to_json(*value).dump(), R"(["a","b"])");
  EXPECT_EQ(from_json<std::set<std::string>>(nlohmann::json{{"a", 1}}).error().message, "invalid type: map, expected a sequence");
}

TEST(Record, EmptyObjectAndEmptyArrayGiveTheDefaultsOfAnAllDefaultRecord) {
  for (std::string_view text : {"{}", "[]", " [ ] ", R"({"unknown":[{"deep":[[[]]]}],"Max_Rounds":1})"}) {
    SCOPED_TRACE(text);
    auto r = from_text<Limits>(text);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, Limits{});
    auto v = from_json<Limits>(nlohmann::json::parse(text));
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(*v, Limits{});
  }
}

TEST(Record, TextRoadErrorsAndPositions) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"null", "invalid type: null, expected struct Probe at line 1 column 4"},
      {"5", "invalid type: integer `5`, expected struct Probe at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct Probe at line 1 column 3"},
      {"{}", "missing field `name` at line 1 column 2"},
      {"{\n  \"enabled\": true\n}", "missing field `name` at line 3 column 1"},
      {R"({"name":"a","name":"a"})", "duplicate field `name` at line 1 column 18"},
      {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"name":"a","enabled":null})", "invalid type: null, expected a boolean at line 1 column 26"},
      {R"({"name":"a","enabled":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 28"},
      {R"({"name":"a","enabled":1})", "invalid type: integer `1`, expected a boolean at line 1 column 23"},
      {R"({"name":"a","count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {R"({"name":"a","count":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
      {R"({"name":"a","count":5.0})", "invalid type: floating point `5.0`, expected u32 at line 1 column 23"},
      {R"({"name":"a","count":5e0})", "invalid type: floating point `5.0`, expected u32 at line 1 column 23"},
      {R"({"name":"a","count":1e3})", "invalid type: floating point `1000.0`, expected u32 at line 1 column 23"},
      {R"({"name":"a","count":"5"})", "invalid type: string \"5\", expected u32 at line 1 column 23"},
      {R"({"name":"a","small":256})", "invalid value: integer `256`, expected u8 at line 1 column 23"},
      {R"({"name":"a","delta":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 39"},
      {R"({"name":"a","size":-1})", "invalid value: integer `-1`, expected usize at line 1 column 21"},
      {R"({"name":"a","ratio":true})", "invalid type: boolean `true`, expected f64 at line 1 column 24"},
      {R"({"name":"a","temperature":"0.5"})", "invalid type: string \"0.5\", expected f32 at line 1 column 31"},
      {R"({"name":"a","tags":null})", "invalid type: null, expected a sequence at line 1 column 23"},
      {R"({"name":"a","tags":{}})", "invalid type: map, expected a sequence at line 1 column 19"},
      {R"({"name":"a","tags":["x",1]})", "invalid type: integer `1`, expected a string at line 1 column 25"},
      {R"({"name":"a","tags":["x",]})", "trailing comma at line 1 column 25"},
      {R"({"name":"a","labels":[]})", "invalid type: sequence, expected a map at line 1 column 21"},
      {R"({"name":"a","labels":{"k":1}})", "invalid type: integer `1`, expected a string at line 1 column 27"},
      {R"({"name":"a","limits":5})", "invalid type: integer `5`, expected struct Limits at line 1 column 22"},
      {R"({"name":"a","limits":{"max_rounds":"x"}})", "invalid type: string \"x\", expected u32 at line 1 column 38"},
      {R"({"name":"a","limits":[1,2,3]})", "trailing characters at line 1 column 27"},
      {R"({"name":"a","limits":[1,2,]})", "trailing comma at line 1 column 27"},
      {R"({"Name":"a"})", "missing field `name` at line 1 column 12"},
      {R"({"name ":"a"})", "missing field `name` at line 1 column 13"},
      {R"({"name":"a","extra":[1,}]})", "expected value at line 1 column 24"},
      {R"({"name":"a"} x)", "trailing characters at line 1 column 14"},
      // Two faults: the first in the text decides.
      {R"({"name":5,"count":-1})", "invalid type: integer `5`, expected a string at line 1 column 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = from_text<Probe>(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
  }
}

TEST(Record, ValueRoadErrorsCarryNoPosition) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {"null", "invalid type: null, expected struct Probe"},
      {"true", "invalid type: boolean `true`, expected struct Probe"},
      {"2.5", "invalid type: floating point `2.5`, expected struct Probe"},
      {"{}", "missing field `name`"},
      {R"({"name":"a","enabled":null})", "invalid type: null, expected a boolean"},
      {R"({"name":"a","count":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"name":"a","count":8.0})", "invalid type: floating point `8.0`, expected u32"},
      {R"({"name":"a","small":300})", "invalid value: integer `300`, expected u8"},
      {R"({"name":"a","delta":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"name":"a","size":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"name":"a","temperature":null})", "invalid type: null, expected f32"},
      {R"({"name":"a","tags":null})", "invalid type: null, expected a sequence"},
      {R"({"name":"a","tags":"x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"name":"a","labels":[]})", "invalid type: sequence, expected a map"},
      {R"({"name":"a","limits":[1,2,3]})", "invalid length 3, expected fewer elements in array"},
      {R"({"name":"a","limits":"x"})", "invalid type: string \"x\", expected struct Limits"},
      // A parsed object hands its members out in key order: "count" comes before "name".
      {R"({"name":5,"count":-1})", "invalid value: integer `-1`, expected u32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = from_json<Probe>(nlohmann::json::parse(c.json));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
  }
}

TEST(Record, FloatsInMessagesInPlainDecimalWhenTheContextSaysSo) {
  const struct {
    double value;
    const char* shortest;
    const char* plain;
  } cases[] = {
      {1e21, "invalid type: floating point `1e21`, expected u32", "invalid type: floating point `1000000000000000000000.0`, expected u32"},
      {1e-7, "invalid type: floating point `1e-7`, expected u32", "invalid type: floating point `0.0000001`, expected u32"},
      {3.0, "invalid type: floating point `3.0`, expected u32", "invalid type: floating point `3.0`, expected u32"},
      {-2.5, "invalid type: floating point `-2.5`, expected u32", "invalid type: floating point `-2.5`, expected u32"},
      {std::numeric_limits<double>::infinity(), "invalid type: floating point `inf`, expected u32",
       "invalid type: floating point `inf`, expected u32"},
      {std::numeric_limits<double>::quiet_NaN(), "invalid type: floating point `NaN`, expected u32",
       "invalid type: floating point `NaN`, expected u32"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.plain);
    Buffered held = k.value;
    for (const bool plain : {false, true}) {
      ValueContext c;
      c.road = Road::held;
      c.plain_floats = plain;
      std::uint32_t out = 0;
      ASSERT_FALSE(read_value(c, held, out));
      EXPECT_EQ(c.error.message, plain ? k.plain : k.shortest);
    }
  }
}

TEST(Record, NonFiniteFloatsFromHeldValuesBecomeNullInJsonFields) {
  Buffered held = Buffered::object();
  held["any"] = Buffered::array({1.5, std::numeric_limits<double>::infinity(),
                                 Buffered::object({{"k", -std::numeric_limits<double>::infinity()}}),
                                 std::numeric_limits<double>::quiet_NaN()});
  auto every = from_held<Every>(held);
  ASSERT_TRUE(every) << every.error().message;
  EXPECT_EQ(every->any, nlohmann::json::parse(R"([1.5,null,{"k":null},null])"));
}

TEST(Record, NullMeansAbsentOnlyForOptionalFields) {
  auto r = from_text<Probe>(R"({"name":"a","note":null,"temperature":1,"ratio":-3})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(r->note);
  EXPECT_EQ(r->temperature, 1.0f);
  EXPECT_EQ(r->ratio, -3.0);
  auto v = from_json<Probe>(nlohmann::json::parse(R"({"name":"a","note":"n","limits":{"budget":null}})"));
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->note, "n");
  EXPECT_FALSE(v->limits.budget);
}

TEST(Record, RepeatedKeyFailsOnTextButTakesTheLastValueFromAParsedValue) {
  const char* text = R"({"name":"a","count":1,"count":1})";
  EXPECT_EQ(from_text<Probe>(text).error().message, "duplicate field `count` at line 1 column 29");
  auto v = from_json<Probe>(nlohmann::json::parse(R"({"name":"a","count":1,"count":2})"));
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->count, 2u);
  // An unknown key twice is no error.
  EXPECT_TRUE(from_text<Probe>(R"({"name":"a","x":1,"x":[2]})"));
}

TEST(Record, EscapedKeysMatchAfterDecoding) {
  auto r = from_text<Probe>(R"({"na\u006de":"a","\u0063ount":4})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->name, "a");
  EXPECT_EQ(r->count, 4u);
}

}  // namespace
}  // namespace zelt::record
