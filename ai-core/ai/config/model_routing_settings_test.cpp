// The model routing settings on both roads and through every writer: the defaults, the nested
// team bindings maps, the budgets' number kinds, and the three enumerations' words.
#include "ai/config/model_routing_settings.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::expect_round_trips;
using testing::read_both;

TEST(ModelRoutingSettings, EmptyObjectAndArrayGiveTheDefaults) {
  for (const char* text : {"{}", "[]", R"({"priority": 3, "Mode": "x"})"}) {
    SCOPED_TRACE(text);
    const ModelRoutingSettings s = read_both<ModelRoutingSettings>(text);
    EXPECT_EQ(s, ModelRoutingSettings{});
    EXPECT_EQ(s.mode, ModelRoutingMode::Suggest);
    EXPECT_EQ(s.effort_fallback, Effort::High);
    EXPECT_EQ(s.on_budget_exceeded, BudgetExceededAction::Ask);
    EXPECT_TRUE(s.team_bindings.empty());
  }
}

TEST(ModelRoutingSettings, ReadsValuesMapsAndEnumerationForms) {
  const ModelRoutingSettings s = read_both<ModelRoutingSettings>(
      R"({"enabled": true, "mode": {"auto": null}, "allow_team_overrides": true,)"
      R"( "team_bindings": {"t1": {}, "t2": {"coder": "p1", "reviewer": " "}}, "auto_effort": true,)"
      R"( "effort_fallback": {"medium": null}, "task_budget_usd": 5, "task_budget_tokens": 18446744073709551615,)"
      R"( "on_budget_exceeded": "stop"})");
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.mode, ModelRoutingMode::Auto);
  EXPECT_FALSE(s.allow_project_overrides);
  EXPECT_TRUE(s.allow_team_overrides);
  EXPECT_EQ(s.team_bindings, (TeamBindings{{"t1", {}}, {"t2", {{"coder", "p1"}, {"reviewer", " "}}}}));
  EXPECT_EQ(s.effort_fallback, Effort::Medium);
  EXPECT_EQ(s.task_budget_usd, 5.0);
  EXPECT_EQ(s.task_budget_tokens, 18446744073709551615ull);
  EXPECT_EQ(s.on_budget_exceeded, BudgetExceededAction::Stop);

  ModelRoutingSettings positional;
  positional.enabled = true;
  positional.mode = ModelRoutingMode::Auto;
  EXPECT_EQ(read_both<ModelRoutingSettings>(R"([true, "auto"])"), positional);

  // Inside a map a repeated key keeps its later value on both roads.
  EXPECT_EQ(read_both<ModelRoutingSettings>(R"({"team_bindings": {"t": {"a": "1", "a": "2"}}})").team_bindings,
            (TeamBindings{{"t", {{"a", "2"}}}}));
}

TEST(ModelRoutingSettings, ErrorsNameTheValueAndTheExpectation) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"mode": "Auto"})", "unknown variant `Auto`, expected `suggest` or `auto`"},
      {R"({"mode": "manual"})", "unknown variant `manual`, expected `suggest` or `auto`"},
      {R"({"effort_fallback": "max"})", "unknown variant `max`, expected one of `low`, `medium`, `high`"},
      {R"({"effort_fallback": "HIGH"})", "unknown variant `HIGH`, expected one of `low`, `medium`, `high`"},
      {R"({"on_budget_exceeded": "abort"})", "unknown variant `abort`, expected `ask` or `stop`"},
      {R"({"team_bindings": null})", "invalid type: null, expected a map"},
      {R"({"team_bindings": {"t1": "p"}})", "invalid type: string \"p\", expected a map"},
      {R"({"team_bindings": {"t1": {"a": 1}}})", "invalid type: integer `1`, expected a string"},
      {R"({"task_budget_tokens": -5})", "invalid value: integer `-5`, expected u64"},
      {R"({"task_budget_tokens": 1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"task_budget_usd": "2.5"})", "invalid type: string \"2.5\", expected f64"},
      {R"({"task_budget_usd": null})", "invalid type: null, expected f64"},
      {R"(true)", "invalid type: boolean `true`, expected struct ModelRoutingSettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<ModelRoutingSettings>(c.text), c.error);
  }
  EXPECT_EQ(testing::read_value<ModelRoutingSettings>(R"({"mode": {"auto": null, "suggest": null}})").error().message,
            "invalid value: map, expected map with a single key");
}

TEST(ModelRoutingSettings, WriterLeavesOutEmptyBindingsAndKeepsEmptyTeams) {
  EXPECT_EQ(record::to_text_compact(ModelRoutingSettings{}),
            R"({"enabled":false,"mode":"suggest","allow_project_overrides":false,"allow_team_overrides":false,)"
            R"("auto_effort":false,"effort_fallback":"high","task_budget_usd":0.0,"task_budget_tokens":0,)"
            R"("on_budget_exceeded":"ask"})");
  ModelRoutingSettings s = read_both<ModelRoutingSettings>(R"({"team_bindings": {"t1": {}}, "task_budget_usd": 5})");
  const std::string compact = record::to_text_compact(s);
  EXPECT_NE(compact.find(R"("team_bindings":{"t1":{}})"), std::string::npos) << compact;
  EXPECT_NE(compact.find(R"("task_budget_usd":5.0)"), std::string::npos) << compact;
  expect_round_trips(s);
  s.team_bindings["团队"] = {{"x", "y"}};
  s.mode = ModelRoutingMode::Auto;
  s.effort_fallback = Effort::Low;
  s.task_budget_usd = -0.25;
  s.on_budget_exceeded = BudgetExceededAction::Stop;
  expect_round_trips(s);
  expect_round_trips(ModelRoutingSettings{});
}

}  // namespace
}  // namespace zelt::config
