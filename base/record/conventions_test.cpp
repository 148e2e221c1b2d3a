// The reading and writing conventions every record follows, as one table per road: straight from
// JSON text (errors with " at line L column C"), from a parsed value (a repeated key keeps its
// last value; no position) and from held values (the members a kind-tagged reader keeps; surplus
// arrays counted "in sequence", a variant named by its position).
#include "base/record/record.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::record::conventions_fixtures {

enum class GrantMode { Off, ReadOnly, Project, Remote, Unattended };
constexpr auto record_words(of<GrantMode>) {
  return words<GrantMode>("GrantMode", "off", "read_only", "project", "remote", "unattended");
}

// Required text first, then defaulted and optional keys of each kind.
struct ConvGrant {
  std::string tool;
  GrantMode mode = GrantMode::Off;
  std::uint32_t uses = 0;
  std::uint8_t small = 0;
  double ratio = 0;
  std::optional<std::string> note;
  bool operator==(const ConvGrant&) const = default;
};
constexpr auto record_fields(of<ConvGrant>) {
  using G = ConvGrant;
  return describe<G>("ToolGrant", field("tool", &G::tool), field("mode", &G::mode, default_value),
                     field("uses", &G::uses, default_value), field("small", &G::small, default_value),
                     field("ratio", &G::ratio, default_value), field("note", &G::note));
}

// Every key defaulted: an empty object is a record.
struct ConvAllDefault {
  std::uint32_t rounds = 8;
};
constexpr auto record_fields(of<ConvAllDefault>) {
  return describe<ConvAllDefault>("AllDefault", defaults, field("rounds", &ConvAllDefault::rounds));
}

// A generic field, for the nesting budget (the record counts as the first level).
struct ConvDeep {
  nlohmann::json any;
};
constexpr auto record_fields(of<ConvDeep>) { return describe<ConvDeep>("Deep", field("any", &ConvDeep::any)); }

// Required, defaulted, required: a short array names the position of the first missing field.
struct ConvDaily {
  std::uint32_t hour = 0;
  std::uint32_t minute = 0;
  std::string tz;
  bool operator==(const ConvDaily&) const = default;
};
constexpr auto record_fields(of<ConvDaily>) {
  return describe<ConvDaily>("Daily", field("hour", &ConvDaily::hour), field("minute", &ConvDaily::minute, default_value),
                             field("tz", &ConvDaily::tz));
}
struct ConvInterval {
  std::uint32_t minutes = 0;
  bool operator==(const ConvInterval&) const = default;
};
constexpr auto record_fields(of<ConvInterval>) {
  return describe<ConvInterval>("Interval", field("minutes", &ConvInterval::minutes));
}
struct ConvSchedule : std::variant<ConvInterval, ConvDaily> {
  using variant::variant;
};
constexpr auto record_variants(of<ConvSchedule>) {
  return tagged<ConvSchedule>("TaskSchedule", "kind", alt<ConvInterval>("interval"), alt<ConvDaily>("daily"));
}

// A kind-tagged record nesting another: the inner one is read from held values.
struct ConvPlan {
  ConvSchedule schedule;
  GrantMode mode = GrantMode::Off;
};
constexpr auto record_fields(of<ConvPlan>) {
  return describe<ConvPlan>("Plan", field("schedule", &ConvPlan::schedule), field("mode", &ConvPlan::mode, default_value));
}
struct ConvReset {};
struct ConvEvent : std::variant<ConvPlan, ConvReset> {
  using variant::variant;
};
constexpr auto record_variants(of<ConvEvent>) {
  return tagged<ConvEvent>("Event", "op", alt<ConvPlan>("plan"), alt<ConvReset>("reset"));
}

struct ConvHolder {
  ConvSchedule schedule;
};
constexpr auto record_fields(of<ConvHolder>) { return describe<ConvHolder>("Holder", field("schedule", &ConvHolder::schedule)); }

// "" when the read succeeds, else its error's display text.
template <class T>
std::string conv_text(std::string_view text) {
  auto r = from_text<T>(text);
  return r ? std::string() : r.error().message;
}
template <class T>
std::string conv_value(std::string_view text) {
  auto r = from_json<T>(nlohmann::json::parse(text));
  return r ? std::string() : r.error().message;
}
// Held values as the engine gathers them from text: members in the order met, a repeated key kept.
template <class T>
std::string conv_held(std::string_view text) {
  TextReader reader(text);
  Buffered held;
  if (!reader.parse_held(held)) return "unparsed: " + reader.error().message;
  auto r = from_held<T>(held);
  return r ? std::string() : r.error().message;
}
// Held values built in memory, which may nest deeper than a text lets them.
template <class T>
std::string conv_held_built(std::string_view text) {
  auto r = from_held<T>(Buffered::parse(text));
  return r ? std::string() : r.error().message;
}

std::string conv_nested_arrays(int levels, std::string_view inner = "") {
  return std::string(static_cast<std::size_t>(levels), '[') + std::string(inner) + std::string(static_cast<std::size_t>(levels), ']');
}

using Reader = std::string (*)(std::string_view);

struct ConvCase {
  std::string text;
  Reader read;
  std::string error;  // empty: reads
};

void conv_check(const std::vector<ConvCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size() > 80 ? c.text.substr(0, 80) + "…" : c.text);
    EXPECT_EQ(c.read(c.text), c.error);
  }
}

TEST(RecordConventions, TextRoad) {
  const std::string third_line = "{\n\"tool\": \"读取\",\n\"note\": \"中文\", \"uses\": -1}";
  conv_check({
      // After the value only space, tab, line feed and carriage return.
      {"{\"tool\":\"a\"}\r\n\t  ", &conv_text<ConvGrant>, ""},
      {"{\"tool\":\"a\"}\f", &conv_text<ConvGrant>, "trailing characters at line 1 column 13"},
      {R"({"uses":1} x)", &conv_text<ConvAllDefault>, "trailing characters at line 1 column 12"},
      {R"({"a":1} x)", &conv_text<ConvAllDefault>, "trailing characters at line 1 column 9"},
      {"{} x", &conv_text<ConvAllDefault>, "trailing characters at line 1 column 4"},
      {R"({"tool":"a"}{"tool":"b"})", &conv_text<ConvGrant>, "trailing characters at line 1 column 13"},
      {"", &conv_text<ConvGrant>, "EOF while parsing a value at line 1 column 0"},
      {"{}", &conv_text<ConvGrant>, "missing field `tool` at line 1 column 2"},
      // Columns count bytes: each Chinese character adds three.
      {third_line, &conv_text<ConvGrant>, "invalid value: integer `-1`, expected u32 at line 3 column 28"},
      // The input may be any bytes; a string must be UTF-8, a key or a skipped value's too.
      {"{\"tool\":\"a\xff\"}", &conv_text<ConvGrant>, "invalid unicode code point at line 1 column 12"},
      {"{\"x\":[\"\xc3\"],\"tool\":\"a\"}", &conv_text<ConvGrant>, "invalid unicode code point at line 1 column 9"},
      {"[\"\xed\xa0\x80\"]", &conv_text<nlohmann::json>, "invalid unicode code point at line 1 column 6"},
      // Keys: exact, escapes decoded, each once; unknown ones skipped but well-formed.
      {R"({"tool":"a","tool":"b"})", &conv_text<ConvGrant>, "duplicate field `tool` at line 1 column 18"},
      {R"({"tool":"a","x":1,"x":[{"y":[null,{}]}]})", &conv_text<ConvGrant>, ""},
      {R"({"tool":"a","x":[1,})", &conv_text<ConvGrant>, "expected value at line 1 column 20"},
      {R"({"Tool":"a"})", &conv_text<ConvGrant>, "missing field `tool` at line 1 column 12"},
      {R"({"\u0074ool":"a"})", &conv_text<ConvGrant>, ""},
      {R"({"\u006bind":"interval","minutes":5})", &conv_text<ConvSchedule>, ""},
      // Values by kind; null only where the field is optional.
      {R"({"tool":null})", &conv_text<ConvGrant>, "invalid type: null, expected a string at line 1 column 12"},
      {R"({"tool":"a","note":null})", &conv_text<ConvGrant>, ""},
      {R"({"tool":"a","uses":null})", &conv_text<ConvGrant>, "invalid type: null, expected u32 at line 1 column 23"},
      {R"({"tool":"a","uses":4294967296})", &conv_text<ConvGrant>,
       "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
      {R"({"tool":"a","uses":3.0})", &conv_text<ConvGrant>, "invalid type: floating point `3.0`, expected u32 at line 1 column 22"},
      {R"({"tool":"a","uses":1.5})", &conv_text<ConvGrant>, "invalid type: floating point `1.5`, expected u32 at line 1 column 22"},
      {R"({"tool":"a","uses":"5"})", &conv_text<ConvGrant>, "invalid type: string \"5\", expected u32 at line 1 column 22"},
      {R"({"tool":"a","small":300})", &conv_text<ConvGrant>, "invalid value: integer `300`, expected u8 at line 1 column 23"},
      // Enumerations: exact words; neither a string nor an object is "expected value".
      {R"({"tool":"a","mode":"Off"})", &conv_text<ConvGrant>,
       "unknown variant `Off`, expected one of `off`, `read_only`, `project`, `remote`, `unattended` at line 1 column 24"},
      {R"({"tool":"a","mode":{"remote":null}})", &conv_text<ConvGrant>, ""},
      {R"({"tool":"a","mode":5})", &conv_text<ConvGrant>, "expected value at line 1 column 20"},
      {R"({"tool":"a","mode":{"off":null,"on":null}})", &conv_text<ConvGrant>, "expected value at line 1 column 31"},
      // Kind-tagged: the tag anywhere; missing; not text; never a position (text road).
      {R"({"minutes":5,"kind":"interval"})", &conv_text<ConvSchedule>, ""},
      {R"({"minutes":5})", &conv_text<ConvSchedule>, "missing field `kind` at line 1 column 13"},
      {R"({"kind":1,"minutes":5})", &conv_text<ConvSchedule>, "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"({"schedule":{"kind":1,"minutes":5}})", &conv_text<ConvHolder>,
       "invalid type: integer `1`, expected variant identifier at line 1 column 21"},
      // The array form: short, surplus, trailing comma; the missing field's position counts.
      {R"(["a","off",1,2,0.5,null])", &conv_text<ConvGrant>, ""},
      {"[]", &conv_text<ConvGrant>, "invalid length 0, expected struct ToolGrant with 6 elements at line 1 column 2"},
      {R"(["a","off",1,2,0.5])", &conv_text<ConvGrant>, "invalid length 5, expected struct ToolGrant with 6 elements at line 1 column 19"},
      {R"(["a","off",1,2,0.5,null,1])", &conv_text<ConvGrant>, "trailing characters at line 1 column 25"},
      {R"(["a","off",1,2,0.5,null,])", &conv_text<ConvGrant>, "trailing comma at line 1 column 25"},
      {"[1]", &conv_text<ConvDaily>, "invalid length 2, expected struct Daily with 3 elements at line 1 column 3"},
      {R"(["daily",1,2,"UTC",4])", &conv_text<ConvSchedule>, "invalid length 4, expected 3 elements in sequence"},
      {R"({"op":"plan","schedule":["daily",1,2,"UTC",4]})", &conv_text<ConvEvent>,
       "invalid length 4, expected 3 elements in sequence"},
      // Nesting: 127 levels read, the 128th is refused; a record counts as the first.
      {conv_nested_arrays(127), &conv_text<nlohmann::json>, ""},
      {conv_nested_arrays(128), &conv_text<nlohmann::json>, "recursion limit exceeded at line 1 column 128"},
      {"{\"any\":" + conv_nested_arrays(126) + "}", &conv_text<ConvDeep>, ""},
      {"{\"any\":" + conv_nested_arrays(127) + "}", &conv_text<ConvDeep>, "recursion limit exceeded at line 1 column 134"},
  });
}

TEST(RecordConventions, ValueRoad) {
  conv_check({
      // A parsed value holds each key once, the last; nothing carries a position.
      {R"({"tool":"a","tool":"b"})", &conv_value<ConvGrant>, ""},
      {"{}", &conv_value<ConvGrant>, "missing field `tool`"},
      {R"({"tool":null})", &conv_value<ConvGrant>, "invalid type: null, expected a string"},
      {R"({"tool":"a","uses":4294967296})", &conv_value<ConvGrant>, "invalid value: integer `4294967296`, expected u32"},
      {R"({"tool":"a","uses":3.0})", &conv_value<ConvGrant>, "invalid type: floating point `3.0`, expected u32"},
      {R"({"tool":"a","small":300})", &conv_value<ConvGrant>, "invalid value: integer `300`, expected u8"},
      {R"({"tool":"a","uses":"5"})", &conv_value<ConvGrant>, "invalid type: string \"5\", expected u32"},
      {R"({"\u006bind":"interval","minutes":5})", &conv_value<ConvSchedule>, ""},
      // Enumerations: "string or map", and a map of one key.
      {R"({"tool":"a","mode":"Off"})", &conv_value<ConvGrant>,
       "unknown variant `Off`, expected one of `off`, `read_only`, `project`, `remote`, `unattended`"},
      {R"({"tool":"a","mode":5})", &conv_value<ConvGrant>, "invalid type: integer `5`, expected string or map"},
      {R"({"tool":"a","mode":{"off":null,"on":null}})", &conv_value<ConvGrant>,
       "invalid value: map, expected map with a single key"},
      // A top-level tag names its variant by word only.
      {R"({"kind":1,"minutes":5})", &conv_value<ConvSchedule>, "invalid type: integer `1`, expected variant identifier"},
      {R"({"minutes":5})", &conv_value<ConvSchedule>, "missing field `kind`"},
      // A surplus array is "fewer elements in array".
      {"[]", &conv_value<ConvGrant>, "invalid length 0, expected struct ToolGrant with 6 elements"},
      {R"(["a","off",1,2,0.5,null,1])", &conv_value<ConvGrant>, "invalid length 7, expected fewer elements in array"},
      {"[1]", &conv_value<ConvDaily>, "invalid length 2, expected struct Daily with 3 elements"},
      {conv_nested_arrays(127), &conv_value<nlohmann::json>, ""},
      {conv_nested_arrays(128), &conv_value<nlohmann::json>, "recursion limit exceeded"},
      {"{\"any\":" + conv_nested_arrays(126) + "}", &conv_value<ConvDeep>, ""},
      {"{\"any\":" + conv_nested_arrays(127) + "}", &conv_value<ConvDeep>, "recursion limit exceeded"},
  });
}

TEST(RecordConventions, HeldRoad) {
  conv_check({
      // Held values keep a repeated key twice, so it is refused as in text.
      {R"({"tool":"a","tool":"b"})", &conv_held<ConvGrant>, "duplicate field `tool`"},
      {R"({"tool":null})", &conv_held<ConvGrant>, "invalid type: null, expected a string"},
      {R"({"tool":"a","small":300})", &conv_held<ConvGrant>, "invalid value: integer `300`, expected u8"},
      {R"({"tool":"a","mode":5})", &conv_held<ConvGrant>, "invalid type: integer `5`, expected string or map"},
      {R"({"tool":"a","mode":{}})", &conv_held<ConvGrant>, "invalid value: map, expected map with a single key"},
      {R"({"tool":"a","mode":{"off":{}}})", &conv_held<ConvGrant>, ""},
      {R"({"tool":"a","mode":{"off":1}})", &conv_held<ConvGrant>, "invalid type: integer `1`, expected unit"},
      // An integer tag selects the variant by position.
      {R"({"kind":1,"hour":5,"tz":"UTC"})", &conv_held<ConvSchedule>, ""},
      {R"({"kind":2,"minutes":5})", &conv_held<ConvSchedule>, "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"({"kind":-1,"minutes":5})", &conv_held<ConvSchedule>, "invalid type: integer `-1`, expected variant identifier"},
      // A surplus array is "N elements in sequence".
      {"[]", &conv_held<ConvGrant>, "invalid length 0, expected struct ToolGrant with 6 elements"},
      {R"(["a","off",1,2,0.5,null,1])", &conv_held<ConvGrant>, "invalid length 7, expected 6 elements in sequence"},
      {R"(["daily",1,2,"UTC",4])", &conv_held<ConvSchedule>, "invalid length 4, expected 3 elements in sequence"},
      {conv_nested_arrays(127), &conv_held<nlohmann::json>, ""},
      {conv_nested_arrays(128), &conv_held<nlohmann::json>, "unparsed: recursion limit exceeded"},
      {conv_nested_arrays(128), &conv_held_built<nlohmann::json>, "recursion limit exceeded"},
      {"{\"any\":" + conv_nested_arrays(126) + "}", &conv_held<ConvDeep>, ""},
      {"{\"any\":" + conv_nested_arrays(127) + "}", &conv_held_built<ConvDeep>, "recursion limit exceeded"},
  });
  // Inside a kind-tagged record read from text, the nested tag may be a position too.
  auto nested = from_text<ConvEvent>(R"({"op":"plan","schedule":{"kind":0,"minutes":7}})");
  ASSERT_TRUE(nested) << nested.error().message;
  EXPECT_EQ(std::get<ConvInterval>(std::get<ConvPlan>(*nested).schedule).minutes, 7u);
}

TEST(RecordConventions, WhatIsReadIsWrittenBack) {
  // Unknown keys are lost, an absent optional is null, reals keep their point.
  auto grant = from_text<ConvGrant>(R"({"ratio":3,"extra":{"k":[1,{"z":[]}]},"tool":"t","note":null})");
  ASSERT_TRUE(grant) << grant.error().message;
  EXPECT_EQ(grant->ratio, 3.0);
  EXPECT_EQ(to_text_compact(*grant), R"({"tool":"t","mode":"off","uses":0,"small":0,"ratio":3.0,"note":null})");
  // The tag last reads as the tag first, and is written first.
  EXPECT_EQ(from_text<ConvSchedule>(R"({"hour":1,"tz":"UTC","kind":"daily"})").value(),
            from_text<ConvSchedule>(R"({"kind":"daily","hour":1,"tz":"UTC"})").value());
  EXPECT_EQ(to_text_compact(ConvSchedule(ConvDaily{1, 0, "UTC"})), R"({"kind":"daily","hour":1,"minute":0,"tz":"UTC"})");
  // A generic value lists its keys in byte order; a non-finite real is null.
  EXPECT_EQ(to_text_compact(parse_json(R"({"b":1,"a":2})").value()), R"({"a":2,"b":1})");
  ConvGrant odd;
  odd.tool = "t";
  odd.ratio = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(to_json(odd)["ratio"], nullptr);
  odd.ratio = 1;
  EXPECT_EQ(to_text_compact(odd), R"({"tool":"t","mode":"off","uses":0,"small":0,"ratio":1.0,"note":null})");
}

}  // namespace zelt::record::conventions_fixtures
