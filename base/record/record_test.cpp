// The record engine on small fixtures: one record with every field kind through all writers and
// readers, and the error texts and positions of both roads and both forms.
#include "base/record/record.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::record::record_fixtures {

enum class Mode { Off, Shadow, On };
constexpr auto record_words(of<Mode>) { return words<Mode>("Mode", "off", "shadow", "on"); }

struct Limits {
  std::uint32_t max_rounds = 8;
  std::optional<std::uint64_t> budget;
  bool operator==(const Limits&) const = default;
};
constexpr auto record_fields(of<Limits>) {
  return describe<Limits>("Limits", defaults, field("max_rounds", &Limits::max_rounds), field("budget", &Limits::budget));
}

// Every field type the engine reads and writes.
struct Every {
  std::string text;
  bool flag = false;
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::size_t size = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  double f64 = 0;
  float f32 = 0;
  std::optional<std::string> maybe;
  std::optional<std::string> left_out;
  std::vector<std::string> list;
  std::vector<Limits> records;
  std::map<std::string, Limits> by_name;
  std::map<std::uint32_t, std::string> by_number;
  Limits nested;
  Mode mode = Mode::On;
  std::optional<Mode> maybe_mode;
  nlohmann::json any;
  std::filesystem::path path;
  std::vector<std::string> empty_list;
  bool operator==(const Every&) const = default;
};
constexpr auto record_fields(of<Every>) {
  return describe<Every>(
      "Every", defaults, field("text", &Every::text), field("flag", &Every::flag), field("u8", &Every::u8),
      field("u16", &Every::u16), field("u32", &Every::u32), field("u64", &Every::u64), field("size", &Every::size, usize),
      field("i32", &Every::i32), field("i64", &Every::i64), field("f64", &Every::f64), field("f32", &Every::f32),
      field("maybe", &Every::maybe), field("left_out", &Every::left_out, skip_if_none), field("list", &Every::list),
      field("records", &Every::records), field("by_name", &Every::by_name), field("by_number", &Every::by_number),
      field("nested", &Every::nested), field("mode", &Every::mode), field("maybe_mode", &Every::maybe_mode),
      field("any", &Every::any), field("path", &Every::path), field("empty_list", &Every::empty_list, skip_if_empty));
}

// Required, defaulted and optional fields side by side, for the error tables.
struct Probe {
  std::string name;
  bool enabled = true;
  std::uint32_t count = 0;
  std::uint8_t small = 0;
  std::int64_t delta = 0;
  std::size_t size = 0;
  double ratio = 0;
  float temperature = 0.7f;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  std::map<std::string, std::string> labels;
  Mode mode = Mode::On;
  Limits limits;
};
constexpr auto record_fields(of<Probe>) {
  return describe<Probe>(
      "Probe", field("name", &Probe::name), field("enabled", &Probe::enabled, default_value),
      field("count", &Probe::count, default_value), field("small", &Probe::small, default_value),
      field("delta", &Probe::delta, default_value), field("size", &Probe::size, default_value, usize),
      field("ratio", &Probe::ratio, default_value), field("temperature", &Probe::temperature, default_value),
      field("note", &Probe::note), field("tags", &Probe::tags, default_value), field("labels", &Probe::labels, default_value),
      field("mode", &Probe::mode, default_value), field("limits", &Probe::limits, default_value));
}

struct Function {
  std::string name;
  std::string arguments;
};
constexpr auto record_fields(of<Function>) {
  return describe<Function>("FunctionCall", field("name", &Function::name), field("arguments", &Function::arguments));
}

struct Call {
  std::string id;
  std::string type;
  Function function;
};
constexpr auto record_fields(of<Call>) {
  return describe<Call>("ToolCall", field("id", &Call::id), field("type", &Call::type), field("function", &Call::function));
}

// Required, defaulted, required: the short array form counts field positions (or, declared so,
// elements read).
struct Gap {
  std::string first;
  std::uint32_t middle = 3;
  std::string last;
  std::optional<std::string> maybe;
};
constexpr auto record_fields(of<Gap>) {
  return describe<Gap>("Gap", field("first", &Gap::first), field("middle", &Gap::middle, default_value),
                       field("last", &Gap::last), field("maybe", &Gap::maybe));
}
struct GapCounted {
  std::string first;
  std::uint32_t middle = 3;
  std::string last;
  std::optional<std::string> maybe;
};
constexpr auto record_fields(of<GapCounted>) {
  return describe<GapCounted>("GapCounted", field("first", &GapCounted::first),
                              field("middle", &GapCounted::middle, default_value), field("last", &GapCounted::last),
                              field("maybe", &GapCounted::maybe))
      .with(LengthCount::elements_read);
}

// A top-level record whose missing keys point just before the closing brace.
struct Top {
  bool enabled = false;
};
constexpr auto record_fields(of<Top>) {
  return describe<Top>("Top", field("enabled", &Top::enabled)).with(MissingPoint::before_close);
}

// Refuses keys it does not declare; its alias is one of its keys.
struct Closed {
  std::string tool;
  std::uint32_t limit = 0;
  std::optional<std::string> note;
};
constexpr auto record_fields(of<Closed>) {
  return describe<Closed>("Closed", field("tool", &Closed::tool, alias("tool_name")),
                          field("limit", &Closed::limit, default_value), field("note", &Closed::note))
      .with(UnknownKeys::reject);
}
struct Holder {
  std::vector<Closed> closed;
};
constexpr auto record_fields(of<Holder>) { return describe<Holder>("Holder", field("closed", &Holder::closed)); }

struct Renamed {
  std::string tool;
  std::string written_only = "w";
  std::optional<std::string> legacy;
};
constexpr auto record_fields(of<Renamed>) {
  return describe<Renamed>("Renamed", field("tool", &Renamed::tool, alias("tool_name")),
                           field("written_only", &Renamed::written_only, never_read),
                           field("legacy", &Renamed::legacy, never_written));
}

struct Split {
  std::string agent_id;
  std::string split;
};
constexpr auto record_fields(of<Split>) {
  return describe<Split>("GateInput", field("agent_id", &Split::agent_id),
                         field("split", &Split::split, default_with([] { return "validation"; })));
}

// A default computed from the read's clock.
struct Stamped {
  std::string id;
  std::int64_t at = 0;
};
constexpr auto record_fields(of<Stamped>) {
  return describe<Stamped>("Stamped", field("id", &Stamped::id),
                           field("at", &Stamped::at, default_with([](const ReadContext& c) {
                             return std::chrono::duration_cast<std::chrono::seconds>(c.now().time_since_epoch()).count();
                           })));
}

struct Skips {
  bool flag = false;
  std::uint32_t zero = 0;
  std::string text;
  std::uint32_t rounds = 8;
  std::vector<int> pair;
  float ratio = 0.72f;
  float widened = 0.72f;
};
constexpr auto record_fields(of<Skips>) {
  return describe<Skips>("Skips", defaults, field("flag", &Skips::flag, skip_if_false), field("zero", &Skips::zero, skip_if_zero),
                         field("text", &Skips::text, skip_if_empty), field("rounds", &Skips::rounds, skip_if_default),
                         field("pair", &Skips::pair, skip_if([](const std::vector<int>& v) { return v.size() < 2; })),
                         field("ratio", &Skips::ratio), field("widened", &Skips::widened, widen_f32));
}

// Items nest: a hostile value must not exhaust the stack.
struct Item {
  std::string id;
  std::vector<Item> children;
};
constexpr auto record_fields(of<Item>) {
  return describe<Item>("TaskItem", defaults, field("id", &Item::id), field("children", &Item::children));
}

// A record of a single field.
struct One {
  std::string id;
};
constexpr auto record_fields(of<One>) { return describe<One>("One", field("id", &One::id)); }

}  // namespace zelt::record::record_fixtures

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
