// Enumerations, externally tagged and kind-tagged variants, flattened records and the catch-all.
#include "base/record/variant.hpp"

#include <optional>
#include <string>
#include <vector>
#include <variant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/record/record.hpp"

namespace zelt::record::variant_fixtures {

enum class Mode { Off, Shadow, On };
constexpr auto record_words(of<Mode>) { return words<Mode>("IntentClassifierMode", "off", "shadow", "on"); }

enum class Window { HeadTail, Off };
constexpr auto record_words(of<Window>) { return words<Window>("ReadFileWindowMode", "head_tail", "off"); }

// Capitalised words; a one-key object with a non-null value names "unit variant" on the value road.
enum class Tier { Core, Standard, Extended };
constexpr auto record_words(of<Tier>) {
  return words<Tier>("ToolTier", "Core", "Standard", "Extended").unit_expected("unit variant");
}

enum class Lang { Zh, En };
constexpr auto record_words(of<Lang>) { return words<Lang>("PromptLanguage", "zh", "en").unit_expected("unit variant"); }

// A record that nests itself, for the nesting limit.
struct Nest {
  std::vector<Nest> inner;
  std::optional<Lang> lang;
};
constexpr auto record_fields(of<Nest>) {
  return describe<Nest>("Nest", defaults, field("inner", &Nest::inner), field("lang", &Nest::lang));
}

// Older words read as the current one; anything else unknown falls back.
enum class Inbox { On, Unknown };
constexpr auto record_words(of<Inbox>) {
  return words<Inbox>("DurableInboxMode", "on", "unknown").also("off", Inbox::On).also("shadow", Inbox::On);
}
enum class Kind { Bug, Other };
constexpr auto record_words(of<Kind>) { return words<Kind>("Kind", "bug", "other").otherwise(Kind::Other); }

// Kind-tagged schedule.
struct Interval {
  std::uint64_t minutes = 0;
  bool operator==(const Interval&) const = default;
};
constexpr auto record_fields(of<Interval>) { return describe<Interval>("Interval", field("minutes", &Interval::minutes)); }
struct Daily {
  std::uint32_t hour = 0;
  std::uint32_t minute = 0;
  std::optional<std::string> tz;
  bool operator==(const Daily&) const = default;
};
constexpr auto record_fields(of<Daily>) {
  return describe<Daily>("Daily", field("hour", &Daily::hour), field("minute", &Daily::minute, default_value),
                         field("tz", &Daily::tz));
}
struct Never {
  bool operator==(const Never&) const = default;
};
struct Schedule : std::variant<Interval, Daily, Never> {
  using variant::variant;
};
constexpr auto record_variants(of<Schedule>) {
  return tagged<Schedule>("TaskSchedule", "kind", alt<Interval>("interval"), alt<Daily>("daily"), alt<Never>("never"));
}

struct Task {
  std::string id;
  Schedule schedule;
  std::vector<Schedule> more;
};
constexpr auto record_fields(of<Task>) {
  return describe<Task>("AiTask", field("id", &Task::id), field("schedule", &Task::schedule),
                        field("more", &Task::more, default_value));
}

// A kind-tagged record nested in another: the inner tag is read from held values.
struct Http {
  std::string url;
};
constexpr auto record_fields(of<Http>) { return describe<Http>("Http", field("url", &Http::url)); }
struct Shell {
  std::string command;
};
constexpr auto record_fields(of<Shell>) { return describe<Shell>("Shell", field("command", &Shell::command)); }
struct Probe : std::variant<Http, Shell> {
  using variant::variant;
};
constexpr auto record_variants(of<Probe>) {
  return tagged<Probe>("WatchProbe", "kind", alt<Http>("http"), alt<Shell>("shell"));
}
struct Watch {
  Probe probe;
};
constexpr auto record_fields(of<Watch>) { return describe<Watch>("Watch", field("probe", &Watch::probe)); }
struct Saved {};
struct Trigger : std::variant<Watch, Saved> {
  using variant::variant;
};
constexpr auto record_variants(of<Trigger>) {
  return tagged<Trigger>("TaskTrigger", "kind", alt<Watch>("watch"), alt<Saved>("file_saved"));
}

// A kind-tagged record with a further spelling and a catch-all variant for every other tag.
struct Spoken : std::variant<Interval, Never> {
  using variant::variant;
};
constexpr auto record_variants(of<Spoken>) {
  return tagged<Spoken>("Spoken", "kind", alt<Interval>("interval"), alt<Never>("other")).also("every", 0).otherwise(1);
}

// Externally tagged replies: a unit variant, a newtype variant and a struct variant.
struct Text {
  std::string text;
};
struct ToolCall {
  std::string name;
  nlohmann::json args;
};
constexpr auto record_fields(of<ToolCall>) {
  return describe<ToolCall>("ToolCall", field("name", &ToolCall::name), field("args", &ToolCall::args, default_value));
}
struct Timeout {};
struct Reply : std::variant<Text, ToolCall, Timeout> {
  using variant::variant;
};
constexpr auto record_variants(of<Reply>) {
  return external<Reply>("MockReply", alt("Text", &Text::text), alt<ToolCall>("ToolCall"), alt<Timeout>("Timeout"));
}

// Flattened groups and the catch-all.
struct Remote {
  std::uint16_t remote_port = 0;
  bool remote_enabled = false;
};
constexpr auto record_fields(of<Remote>) {
  return describe<Remote>("RemoteSettings", defaults, field("remote_port", &Remote::remote_port),
                          field("remote_enabled", &Remote::remote_enabled));
}
struct Mail {
  std::string smtp_host;
};
constexpr auto record_fields(of<Mail>) { return describe<Mail>("EmailSettings", defaults, field("smtp_host", &Mail::smtp_host)); }
struct Config {
  bool enabled = false;
  Remote remote;
  Mail mail;
  nlohmann::json extra;
};
constexpr auto record_fields(of<Config>) {
  return describe<Config>("AiConfig", field("enabled", &Config::enabled), flatten(&Config::remote), flatten(&Config::mail),
                          rest(&Config::extra));
}

}  // namespace zelt::record::variant_fixtures

namespace zelt::record {
namespace {

using namespace variant_fixtures;

template <class T>
std::string text_error(std::string_view text) {
  auto r = from_text<T>(text);
  return r ? "ok" : r.error().message;
}

template <class T>
std::string value_error(std::string_view json) {
  auto r = from_json<T>(nlohmann::json::parse(json));
  return r ? "ok" : r.error().message;
}

TEST(Enumeration, WordsObjectsAndErrorsOnBothRoads) {
  const struct {
    const char* json;
    const char* text_error;
    const char* value_error;
  } cases[] = {
      {R"("shadow")", "ok", "ok"},
      {R"({"shadow":null})", "ok", "ok"},
      {R"( { "shadow" : null } )", "ok", "ok"},
      {R"("On")", "unknown variant `On`, expected one of `off`, `shadow`, `on` at line 1 column 4",
       "unknown variant `On`, expected one of `off`, `shadow`, `on`"},
      {R"(" on")", "unknown variant ` on`, expected one of `off`, `shadow`, `on` at line 1 column 5",
       "unknown variant ` on`, expected one of `off`, `shadow`, `on`"},
      {R"("")", "unknown variant ``, expected one of `off`, `shadow`, `on` at line 1 column 2",
       "unknown variant ``, expected one of `off`, `shadow`, `on`"},
      {R"({"shadow":1})", "invalid type: integer `1`, expected unit at line 1 column 11", "invalid type: integer `1`, expected unit"},
      {R"({"shadow":{}})", "invalid type: map, expected unit at line 1 column 10", "invalid type: map, expected unit"},
      {R"({})", "expected value at line 1 column 2", "invalid value: map, expected map with a single key"},
      {R"({"off":null,"on":null})", "expected value at line 1 column 12", "invalid value: map, expected map with a single key"},
      {R"({"nope":null})", "unknown variant `nope`, expected one of `off`, `shadow`, `on` at line 1 column 7",
       "unknown variant `nope`, expected one of `off`, `shadow`, `on`"},
      {"null", "expected value at line 1 column 1", "invalid type: null, expected string or map"},
      {"1", "expected value at line 1 column 1", "invalid type: integer `1`, expected string or map"},
      {"[\"on\"]", "expected value at line 1 column 1", "invalid type: sequence, expected string or map"},
      {"true", "expected value at line 1 column 1", "invalid type: boolean `true`, expected string or map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(text_error<Mode>(c.json), c.text_error);
    EXPECT_EQ(value_error<Mode>(c.json), c.value_error);
  }
  EXPECT_EQ(text_error<Mode>("{\"on\":null"), "EOF while parsing an object at line 1 column 10");
  EXPECT_EQ(text_error<Mode>("{1:null}"), "key must be a string at line 1 column 2");
  EXPECT_EQ(text_error<Mode>(""), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(*from_text<Mode>(R"({"shadow":null})"), Mode::Shadow);
  // Held values (members of kind-tagged and flattened records) also take `{}` as a unit payload.
  EXPECT_EQ(*from_held<Mode>(Buffered::parse(R"({"off":{}})")), Mode::Off);
  EXPECT_EQ(from_held<Mode>(Buffered::parse(R"({"off":[]})")).error().message, "invalid type: sequence, expected unit");
}

// The text road's word and key steps, with the position of each fault: the one-key object reads
// its key as the object reader reads any key.
TEST(Enumeration, KeyStepEdgesWithPositions) {
  const struct {
    const char* text;
    const char* result;  // "zh", "en" or the error
  } cases[] = {
      {R"("zh")", "zh"},
      {" \t\r\n\"en\"", "en"},
      {R"({"zh":null})", "zh"},
      {" { \n \"zh\" \t : \r null \n } ", "zh"},
      {R"({"\u007ah":null})", "zh"},
      {R"("\u007ah")", "zh"},
      {R"("")", "unknown variant ``, expected `zh` or `en` at line 1 column 2"},
      {R"({"":null})", "unknown variant ``, expected `zh` or `en` at line 1 column 3"},
      {R"("zh ")", "unknown variant `zh `, expected `zh` or `en` at line 1 column 5"},
      {R"({"ZH":null})", "unknown variant `ZH`, expected `zh` or `en` at line 1 column 5"},
      {R"({})", "expected value at line 1 column 2"},
      {R"({ })", "expected value at line 1 column 3"},
      {R"({1:null})", "key must be a string at line 1 column 2"},
      {R"({[]:null})", "key must be a string at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{ \n", "EOF while parsing an object at line 2 column 0"},
      {R"({"zh")", "EOF while parsing an object at line 1 column 5"},
      {R"({"zh" null})", "expected `:` at line 1 column 7"},
      // An unknown key fails before the colon is looked for.
      {R"({"fr" null})", "unknown variant `fr`, expected `zh` or `en` at line 1 column 5"},
      {R"({"en":1})", "invalid type: integer `1`, expected unit at line 1 column 7"},
      {R"({"en":"x"})", "invalid type: string \"x\", expected unit at line 1 column 9"},
      {R"({"zh":nul})", "expected ident at line 1 column 10"},
      {R"({"zh":null,"en":null})", "expected value at line 1 column 11"},
      {R"({"zh":null)", "EOF while parsing an object at line 1 column 10"},
      {R"({"zh":)", "EOF while parsing a value at line 1 column 6"},
      {"null", "expected value at line 1 column 1"},
      {"[\"zh\"]", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = from_text<Lang>(c.text);
    EXPECT_EQ(r ? std::string(word(*r)) : r.error().message, c.result);
  }
  // The one-key object takes a level of nesting: 64 nested records (127 levels with their lists)
  // hold the word as a string, but the brace of its object form would be the 128th level.
  const auto nest = [](std::string_view lang) {
    std::string text;
    for (int i = 1; i < 64; ++i) text += R"({"inner":[)";
    text += R"({"lang":)" + std::string(lang) + "}";
    for (int i = 1; i < 64; ++i) text += "]}";
    return text;
  };
  EXPECT_TRUE(from_text<Nest>(nest(R"("en")")));
  EXPECT_EQ(from_text<Nest>(nest(R"({"en":null})")).error().message, "recursion limit exceeded at line 1 column 639");
}

TEST(Enumeration, ListsOfWordsAndPerEnumerationOptions) {
  EXPECT_EQ(text_error<Window>(R"("auto")"), "unknown variant `auto`, expected `head_tail` or `off` at line 1 column 6");
  EXPECT_EQ(text_error<Tier>(R"("standard")"),
            "unknown variant `standard`, expected one of `Core`, `Standard`, `Extended` at line 1 column 10");
  EXPECT_EQ(*from_text<Tier>(R"("Standard")"), Tier::Standard);
  // The text road expects "unit" for every enumeration; the value road follows the declaration.
  EXPECT_EQ(text_error<Lang>(R"({"en":1})"), "invalid type: integer `1`, expected unit at line 1 column 7");
  EXPECT_EQ(value_error<Lang>(R"({"en":1})"), "invalid type: integer `1`, expected unit variant");
  EXPECT_EQ(text_error<Lang>(R"({"en":null,"zh":null})"), "expected value at line 1 column 11");
  EXPECT_EQ(value_error<Lang>(R"({"en":null,"zh":null})"), "invalid value: map, expected map with a single key");
  // Older words and a catch-all.
  EXPECT_EQ(*from_text<Inbox>(R"("shadow")"), Inbox::On);
  EXPECT_EQ(text_error<Inbox>(R"("x")"), "unknown variant `x`, expected `on` or `unknown` at line 1 column 3");
  EXPECT_EQ(*from_json<Kind>("Feature"), Kind::Other);
  EXPECT_EQ(*from_word<Mode>("off"), Mode::Off);
  EXPECT_EQ(from_word<Mode>("Off").error().message, "unknown variant `Off`, expected one of `off`, `shadow`, `on`");
  for (Mode m : {Mode::Off, Mode::Shadow, Mode::On}) {
    EXPECT_EQ(*from_text<Mode>(to_text_compact(m)), m);
    EXPECT_EQ(*from_json<Mode>(to_json(m)), m);
  }
  EXPECT_EQ(to_text_compact(Tier::Extended), "\"Extended\"");
}

TEST(KindTagged, ReadsWithTheTagAnywhereAndWritesItFirst) {
  auto last = from_text<Schedule>(R"({"hour":9,"kind":"daily","minute":30})");
  ASSERT_TRUE(last) << last.error().message;
  EXPECT_EQ(std::get<Daily>(*last), (Daily{9, 30, std::nullopt}));
  EXPECT_EQ(to_text_compact(*last), R"({"kind":"daily","hour":9,"minute":30,"tz":null})");
  EXPECT_EQ(to_json(*last).dump(), R"({"hour":9,"kind":"daily","minute":30,"tz":null})");
  EXPECT_EQ(to_text_compact(Schedule(Never{})), R"({"kind":"never"})");
  auto array = from_text<Schedule>(R"(["daily",9,30,null])");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(std::get<Daily>(*array), (Daily{9, 30, std::nullopt}));
  // The optional `tz` has no default, so the array form requires its element.
  EXPECT_EQ(text_error<Schedule>(R"(["daily",9])"), "invalid length 2, expected struct variant TaskSchedule::Daily with 3 elements");
  for (const Schedule& s : {Schedule(Interval{5}), Schedule(Daily{1, 2, "UTC"}), Schedule(Never{})}) {
    EXPECT_EQ(*from_text<Schedule>(to_text_pretty(s)), s);
    EXPECT_EQ(*from_json<Schedule>(to_json(s)), s);
  }
  auto unknown_keys = from_json<Schedule>(nlohmann::json::parse(R"({"kind":"never","x":[1]})"));
  ASSERT_TRUE(unknown_keys) << unknown_keys.error().message;
}

TEST(KindTagged, Errors) {
  const struct {
    const char* text;
    const char* text_error;
    const char* value_error;
  } cases[] = {
      {R"({"minutes":5})", "missing field `kind` at line 1 column 13", "missing field `kind`"},
      {"[]", "missing field `kind` at line 1 column 2", "missing field `kind`"},
      {R"({"kind":true})", "invalid type: boolean `true`, expected variant identifier at line 1 column 12",
       "invalid type: boolean `true`, expected variant identifier"},
      {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 9",
       "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":"weekly"})", "unknown variant `weekly`, expected one of `interval`, `daily`, `never` at line 1 column 16",
       "unknown variant `weekly`, expected one of `interval`, `daily`, `never`"},
      // Faults inside the held members of a whole text carry no position.
      {R"({"kind":"interval"})", "missing field `minutes`", "missing field `minutes`"},
      {R"({"kind":"daily","hour":"9"})", "invalid type: string \"9\", expected u32", "invalid type: string \"9\", expected u32"},
      {R"(["daily"])", "invalid length 0, expected struct variant TaskSchedule::Daily with 3 elements",
       "invalid length 0, expected struct variant TaskSchedule::Daily with 3 elements"},
      {R"(["daily",9,30,"UTC",1])", "invalid length 4, expected 3 elements in sequence",
       "invalid length 4, expected 3 elements in sequence"},
      {R"(["never",1])", "invalid length 1, expected 0 elements in sequence", "invalid length 1, expected 0 elements in sequence"},
      {"5", "invalid type: integer `5`, expected internally tagged enum TaskSchedule at line 1 column 1",
       "invalid type: integer `5`, expected internally tagged enum TaskSchedule"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<Schedule>(c.text), c.text_error);
    EXPECT_EQ(value_error<Schedule>(c.text), c.value_error);
  }
  EXPECT_EQ(text_error<Schedule>(R"({"kind":"interval","kind":"interval"})"), "duplicate field `kind` at line 1 column 25");
}

TEST(KindTagged, FurtherSpellingsAndTheCatchAllVariant) {
  const struct {
    const char* text;
    std::size_t index;
  } cases[] = {
      {R"({"kind":"interval","minutes":2})", 0},
      {R"({"minutes":2,"kind":"every"})", 0},
      {R"({"kind":"other","minutes":2})", 1},
      {R"({"kind":"Interval","minutes":2})", 1},
      {R"({"kind":""})", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto text = from_text<Spoken>(c.text);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(text->index(), c.index);
    auto value = from_json<Spoken>(nlohmann::json::parse(c.text));
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ(value->index(), c.index);
  }
  EXPECT_EQ(std::get<Interval>(*from_json<Spoken>(nlohmann::json::parse(R"({"kind":"every","minutes":7})"))).minutes, 7u);
  // The tag must still be a word, and a known one's fields are still required.
  EXPECT_EQ(value_error<Spoken>(R"({"kind":5})"), "invalid type: integer `5`, expected variant identifier");
  EXPECT_EQ(value_error<Spoken>(R"({"kind":"every"})"), "missing field `minutes`");
}

TEST(KindTagged, InsideARecordFaultsPointJustAfterTheObject) {
  EXPECT_EQ(text_error<Task>(R"({"id":"t","schedule":{"kind":"interval"}})"), "missing field `minutes` at line 1 column 40");
  EXPECT_EQ(text_error<Task>(R"({"id":"t","schedule":{"kind":"never"},"more":[{"kind":"daily","hour":-1}]})"),
            "invalid value: integer `-1`, expected u32 at line 1 column 72");
  EXPECT_EQ(value_error<Task>(R"({"id":"t","schedule":{"kind":"daily","hour":-1}})"), "invalid value: integer `-1`, expected u32");
}

TEST(KindTagged, NestedTagIsReadFromHeldValuesAndMayBeAPosition) {
  auto by_name = from_text<Trigger>(R"({"kind":"watch","probe":{"kind":"shell","command":"ls"}})");
  ASSERT_TRUE(by_name) << by_name.error().message;
  EXPECT_EQ(std::get<Shell>(std::get<Watch>(*by_name).probe).command, "ls");
  auto by_position = from_text<Trigger>(R"({"kind":"watch","probe":{"kind":1,"command":"ls"}})");
  ASSERT_TRUE(by_position) << by_position.error().message;
  EXPECT_EQ(std::get<Shell>(std::get<Watch>(*by_position).probe).command, "ls");
  EXPECT_EQ(text_error<Trigger>(R"({"kind":"watch","probe":{"kind":9}})"), "invalid value: integer `9`, expected variant index 0 <= i < 2");
  EXPECT_EQ(text_error<Trigger>(R"({"kind":"watch","probe":{"kind":-1}})"),
            "invalid type: integer `-1`, expected variant identifier");
  // A unit payload from held values may also be an empty object.
  EXPECT_EQ(text_error<Trigger>(R"({"kind":"file_saved","x":{}})"), "ok");
}

TEST(ExternallyTagged, FormsAndErrors) {
  const struct {
    const char* json;
    const char* text_error;
    const char* value_error;
  } cases[] = {
      {R"("Timeout")", "ok", "ok"},
      {R"({"Timeout":null})", "ok", "ok"},
      {R"({"Text":"hi"})", "ok", "ok"},
      {R"({"ToolCall":{"name":"f"}})", "ok", "ok"},
      // A parsed value takes a struct variant's data only as an object.
      {R"({"ToolCall":["f",{}]})", "ok", "invalid type: sequence, expected struct variant"},
      {R"({"Timeout":1})", "invalid type: integer `1`, expected unit at line 1 column 12", "invalid type: integer `1`, expected unit"},
      {R"("ToolCall")", "invalid type: unit variant, expected struct variant at line 1 column 10",
       "invalid type: unit variant, expected struct variant"},
      {R"("Text")", "invalid type: unit variant, expected newtype variant at line 1 column 6",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"ToolCall":{}})", "missing field `name` at line 1 column 14", "missing field `name`"},
      {R"({"ToolCall":5})", "invalid type: integer `5`, expected struct variant MockReply::ToolCall at line 1 column 13",
       "invalid type: integer `5`, expected struct variant"},
      {R"({"Nope":null})", "unknown variant `Nope`, expected one of `Text`, `ToolCall`, `Timeout` at line 1 column 7",
       "unknown variant `Nope`, expected one of `Text`, `ToolCall`, `Timeout`"},
      {R"({"Text":"a","Timeout":null})", "expected value at line 1 column 12", "invalid value: map, expected map with a single key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(text_error<Reply>(c.json), c.text_error);
    EXPECT_EQ(value_error<Reply>(c.json), c.value_error);
  }
  EXPECT_EQ(to_text_compact(Reply(Timeout{})), R"("Timeout")");
  EXPECT_EQ(to_text_compact(Reply(Text{"hi"})), R"({"Text":"hi"})");
  EXPECT_EQ(to_text_compact(Reply(ToolCall{"f", nlohmann::json::object()})), R"({"ToolCall":{"name":"f","args":{}}})");
  EXPECT_EQ(to_json(Reply(Text{"hi"})).dump(), R"({"Text":"hi"})");
}

TEST(Flatten, GroupsTakeTheirKeysAndTheRestIsKept) {
  const char* text = R"({"remote_port":8080,"enabled":true,"smtp_host":"mx","other":[1]})";
  auto t = from_text<Config>(text);
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(t->remote.remote_port, 8080);
  EXPECT_EQ(t->mail.smtp_host, "mx");
  EXPECT_EQ(t->extra.dump(), R"({"other":[1]})");
  EXPECT_EQ(to_text_compact(*t), R"({"enabled":true,"remote_port":8080,"remote_enabled":false,"smtp_host":"mx","other":[1]})");
  EXPECT_EQ(to_json(*t).dump(), R"({"enabled":true,"other":[1],"remote_enabled":false,"remote_port":8080,"smtp_host":"mx"})");
  auto v = from_json<Config>(nlohmann::json::parse(text));
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(to_text_compact(*v), to_text_compact(*t));

  // The parent's own keys are settled first; group faults point at the closing brace.
  EXPECT_EQ(text_error<Config>(R"({"remote_port":1})"), "missing field `enabled` at line 1 column 17");
  EXPECT_EQ(text_error<Config>(R"({"enabled":true,"remote_port":1,"remote_port":2})"),
            "duplicate field `remote_port` at line 1 column 48");
  EXPECT_EQ(text_error<Config>(R"({"enabled":true,"remote_port":"x"})"),
            "invalid type: string \"x\", expected u16 at line 1 column 34");
  EXPECT_EQ(value_error<Config>(R"({"enabled":true,"remote_port":70000})"), "invalid value: integer `70000`, expected u16");
  // No array form.
  EXPECT_EQ(text_error<Config>("[true]"), "invalid type: sequence, expected struct AiConfig at line 1 column 0");
}

}  // namespace
}  // namespace zelt::record
