// The records of the gate's exchange with its child process: what each key reads as when missing,
// the array forms (whose length errors name the first missing required field), and the refusals.
#include "ai/provider/gate_input.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "base/testing/record_reads.hpp"
#include "base/testing/record_rows.hpp"

namespace zelt::provider {
namespace {

using nlohmann::json;
using zelt::testing::expect_row;
using zelt::testing::text_error;

TEST(GateEdit, ComponentTargetAndOldValueDefaultFieldAndNewValueAreRequired) {
  const struct {
    const char* text;
    std::optional<GateEdit> expected;
    const char* error;
  } cases[] = {
      {R"({"field":"task.max_tool_rounds","new_value":8})",
       GateEdit{"config", std::nullopt, "task.max_tool_rounds", 8, nullptr}, ""},
      {R"({"component":"skill","target":null,"field":"f","new_value":null,"old_value":{"a":1}})",
       GateEdit{"skill", std::nullopt, "f", nullptr, {{"a", 1}}}, ""},
      {R"(["soul","ops","soul","new"])", GateEdit{"soul", "ops", "soul", "new", nullptr}, ""},
      {R"({"field":"f"})", std::nullopt, "missing field `new_value`"},
      {R"({"new_value":1})", std::nullopt, "missing field `field`"},
      {R"({"component":null,"field":"f","new_value":1})", std::nullopt, "invalid type: null, expected a string"},
      {R"([])", std::nullopt, "invalid length 2, expected struct GateEdit with 5 elements"},
      {R"(["config",null])", std::nullopt, "invalid length 2, expected struct GateEdit with 5 elements"},
      {R"(["config",null,"f"])", std::nullopt, "invalid length 3, expected struct GateEdit with 5 elements"},
  };
  for (const auto& c : cases) expect_row<GateEdit>(c.text, c.expected, c.error);
}

// The eight values a GateInput must have, as object members.
constexpr const char* kInputKeys =
    R"("agent_id":"default","kind":"config","field":"task.max_tool_rounds","baseline_value":null,)"
    R"("new_value":{"x":[1]},"prompt_language":"English","local_light_mode":false)";

GateInput config_input() {
  GateInput in;
  in.agent_id = "default";
  in.kind = "config";
  in.field = "task.max_tool_rounds";
  in.new_value = {{"x", {1}}};
  in.prompt_language = "English";
  return in;
}

TEST(GateInput, ReadsWithTheDefaultSplitAndNoSoulOrEdits) {
  const std::string keys = kInputKeys;
  const auto object = [&](const std::string& more) { return "{" + keys + more + "}"; };
  GateInput heldout = config_input();
  heldout.split = "heldout";
  heldout.edits = {GateEdit{"config", std::nullopt, "a", 1, nullptr}};
  GateInput with_soul = config_input();
  with_soul.kind = "soul";
  with_soul.baseline_soul = config::AgentSoulConfig{.display_name = "小助手"};
  GateInput from_array = config_input();
  from_array.new_value = 3;
  from_array.local_light_mode = true;
  const std::string soul =
      R"({"customized":false,"display_name":"小助手","role_description":"","soul":"","operating_rules":"",)"
      R"("user_context":"","custom_instructions":"","tone":"Balanced"})";
  const struct {
    std::string text;
    std::optional<GateInput> expected;
    const char* error;
  } cases[] = {
      {object(""), config_input(), ""},
      {object(R"(,"baseline_soul":null,"title":"skipped")"), config_input(), ""},
      {object(R"(,"split":"heldout","edits":[{"field":"a","new_value":1}])"), heldout, ""},
      {object(R"(,"split":null)"), std::nullopt, "invalid type: null, expected a string"},
      {object(R"(,"edits":{})"), std::nullopt, "invalid type: map, expected a sequence"},
      {R"({"agent_id":"a","kind":"config","field":"f","baseline_value":1,"new_value":1,"prompt_language":"zh","local_light_mode":1})",
       std::nullopt, "invalid type: integer `1`, expected a boolean"},
      {R"({"kind":"config","field":"f","baseline_value":1,"new_value":1,"prompt_language":"zh","local_light_mode":false})",
       std::nullopt, "missing field `agent_id`"},
      {R"({"agent_id":"a","kind":"config","field":"f","new_value":1,"prompt_language":"zh","local_light_mode":false})",
       std::nullopt, "missing field `baseline_value`"},
      {R"({"agent_id":"a","kind":"config","field":"f","baseline_value":1,"new_value":1,"prompt_language":"zh"})",
       std::nullopt, "missing field `local_light_mode`"},
      {R"(["default","config","task.max_tool_rounds",null,3,null,"English",true])", from_array, ""},
      {R"(["default","config","task.max_tool_rounds",null,3,null,"English"])", std::nullopt,
       "invalid length 7, expected struct GateInput with 10 elements"},
      {R"(["default","config","task.max_tool_rounds",null,3])", std::nullopt,
       "invalid length 5, expected struct GateInput with 10 elements"},
      {R"([])", std::nullopt, "invalid length 0, expected struct GateInput with 10 elements"},
      {R"("config")", std::nullopt, "invalid type: string \"config\", expected struct GateInput"},
  };
  for (const auto& c : cases) expect_row<GateInput>(c.text, c.expected, c.error);
  // A soul given in full reads into the input.
  auto read = record::from_text<GateInput>(
      "{" + keys.substr(0, keys.find(R"("kind")")) + R"("kind":"soul",)" + keys.substr(keys.find(R"("field")")) +
      R"(,"baseline_soul":)" + soul + "}");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, with_soul);
  // The gate writes every key, the empty soul as null.
  EXPECT_EQ(record::to_text_compact(config_input()),
            R"({"agent_id":"default","kind":"config","field":"task.max_tool_rounds","baseline_value":null,)"
            R"("new_value":{"x":[1]},"baseline_soul":null,"prompt_language":"English","local_light_mode":false,)"
            R"("split":"validation","edits":[]})");
}

TEST(GateOutcome, ReadsTheChildsLineAndRefusesAnythingElse) {
  const struct {
    const char* text;
    std::optional<GateOutcome> expected;
    const char* error;
  } cases[] = {
      {R"({"baseline":1,"candidate":0.5,"cases_total":2,"cases_failed":["[a] 候选失败: x"],"duration_ms":30})",
       GateOutcome{"", 1.0F, 0.5F, 2, {"[a] 候选失败: x"}, 30}, ""},
      {"{\"split\":\"heldout\",\"baseline\":1,\"candidate\":1,\"cases_total\":0,\"cases_failed\":[],\"duration_ms\":0}\n",
       GateOutcome{"heldout", 1.0F, 1.0F, 0, {}, 0}, ""},
      {R"(["validation",1,1,3,[],12])", GateOutcome{"validation", 1.0F, 1.0F, 3, {}, 12}, ""},
      {R"({"split":"","candidate":1,"cases_total":1,"cases_failed":[],"duration_ms":1})", std::nullopt,
       "missing field `baseline`"},
      {R"({"baseline":1,"candidate":1,"cases_total":-1,"cases_failed":[],"duration_ms":1})", std::nullopt,
       "invalid value: integer `-1`, expected usize"},
      {R"({"baseline":1,"candidate":1,"cases_total":1,"cases_failed":[],"duration_ms":-1})", std::nullopt,
       "invalid value: integer `-1`, expected u64"},
      {R"({"baseline":"1","candidate":1,"cases_total":1,"cases_failed":[],"duration_ms":1})", std::nullopt,
       "invalid type: string \"1\", expected f32"},
      {R"({"baseline":1,"candidate":1,"cases_total":1,"cases_failed":"x","duration_ms":1})", std::nullopt,
       "invalid type: string \"x\", expected a sequence"},
      {R"([])", std::nullopt, "invalid length 1, expected struct GateOutcome with 6 elements"},
      {R"([""])", std::nullopt, "invalid length 1, expected struct GateOutcome with 6 elements"},
      {R"(["",1,1,1])", std::nullopt, "invalid length 4, expected struct GateOutcome with 6 elements"},
  };
  for (const auto& c : cases) expect_row<GateOutcome>(c.text, c.expected, c.error);
  // A second line after the outcome is refused: the parent reports the whole captured output.
  const std::string two =
      R"({"baseline":1,"candidate":1,"cases_total":0,"cases_failed":[],"duration_ms":0})"
      "\n"
      R"({"baseline":1,"candidate":1,"cases_total":0,"cases_failed":[],"duration_ms":0})";
  EXPECT_EQ(text_error<GateOutcome>(two), "trailing characters");
  EXPECT_EQ(record::to_text_compact(GateOutcome{"validation", 1.0F, 0.75F, 4, {"[b] 候选失败: y"}, 99}),
            R"({"split":"validation","baseline":1.0,"candidate":0.75,"cases_total":4,"cases_failed":["[b] 候选失败: y"],"duration_ms":99})");
}

}  // namespace
}  // namespace zelt::provider
