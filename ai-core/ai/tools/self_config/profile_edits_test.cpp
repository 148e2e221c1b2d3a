#include "ai/tools/self_config/profile_edits.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace zelt::tools {
namespace {

std::string profile_edit_shown(const ConfigOutcome& outcome) { return outcome ? outcome->reply : "error " + outcome.error(); }

TEST(CustomAgentEdits, CreateValidatesTheIdAndFillsDefaults) {
  config::AiConfig config;
  const ConfigOutcome created = save_custom_agent(config, "  my-agent  ", "", "", "", "");
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->reply, "✅ 已保存自定义 Agent `my-agent`（可在 list_resources(action=agents) 查看）");
  EXPECT_EQ(created->log_line, "已保存自定义 Agent 'my-agent'");
  ASSERT_EQ(config.custom_agents.size(), 1u);
  EXPECT_EQ(config.custom_agents[0],
            (config::AgentProfile{"my-agent", "my-agent", "", "你是 my-agent，一个自定义 Agent。", std::nullopt}));

  const std::string id_rule = "error agent_id 只能包含字母/数字/-/_/.（≤64）";
  const struct {
    std::string id;
    std::string shown;
  } cases[] = {
      {std::string(64, 'a'), "✅ 已保存自定义 Agent `" + std::string(64, 'a') + "`（可在 list_resources(action=agents) 查看）"},
      {std::string(65, 'a'), id_rule},
      {"a/b", id_rule},
      {"代理", id_rule},
      {"a b", id_rule},
      {"v1.2_x-y", "✅ 已保存自定义 Agent `v1.2_x-y`（可在 list_resources(action=agents) 查看）"},
      {"   ", "error agent_id 不能为空"},
      {"developer", "error `developer` 是内置 Agent；改人格请用 manage_profile(action=agent_soul)，新建请换一个 id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    config::AiConfig fresh;
    EXPECT_EQ(profile_edit_shown(save_custom_agent(fresh, c.id, "", "", "", "")), c.shown);
    EXPECT_EQ(fresh.custom_agents.size(), c.shown.starts_with("error") ? 0u : 1u);
  }
}

TEST(CustomAgentEdits, UpdateKeepsBlankArgumentsAndABuiltInIdOnceCustom) {
  config::AiConfig config;
  // A custom agent that already has a built-in id (from an earlier version or the user's own file)
  // is updated, not refused.
  config.custom_agents.push_back({"developer", "Dev", "old", "old prompt", std::string("p1")});
  ASSERT_TRUE(save_custom_agent(config, "developer", "  ", " new description ", "  keep blanks  ", " p2 "));
  EXPECT_EQ(config.custom_agents[0],
            (config::AgentProfile{"developer", "Dev", "new description", "  keep blanks  ", std::string("p2")}));
  ASSERT_TRUE(save_custom_agent(config, "developer", " Renamed ", "", "   ", ""));
  EXPECT_EQ(config.custom_agents[0],
            (config::AgentProfile{"developer", "Renamed", "new description", "  keep blanks  ", std::string("p2")}));

  EXPECT_EQ(profile_edit_shown(delete_custom_agent(config, " developer ")), "✅ 已删除自定义 Agent `developer`");
  EXPECT_TRUE(config.custom_agents.empty());
  // Now only the built-in agent has the id: it cannot be deleted.
  EXPECT_EQ(profile_edit_shown(delete_custom_agent(config, "developer")),
            "error 没有自定义 Agent `developer`（内置 Agent 不能删除）");
  EXPECT_EQ(profile_edit_shown(delete_custom_agent(config, " ")), "error agent_id 不能为空");
}

TEST(ApiProfileEdits, EachFieldReadsItsValueAndARefusalChangesNothing) {
  const auto base_profile = [] {
    config::ApiProfile profile;
    profile.id = "p1";
    profile.api_key = "sk-old";
    profile.priority = 3;
    profile.effort = config::Effort::Low;
    profile.max_cost_per_turn_usd = 2.5;
    return profile;
  };
  using Check = bool (*)(const config::ApiProfile&);
  const struct {
    const char* field;
    const char* value;
    const char* error;  // null: accepted
    Check check;
  } cases[] = {
      {"base_url", " https://elsewhere/v1 ", nullptr,
       [](const config::ApiProfile& p) { return p.base_url == " https://elsewhere/v1 "; }},
      {"api_key", "sk-new", nullptr, [](const config::ApiProfile& p) { return p.api_key == "sk-new"; }},
      {"enabled", "false", nullptr, [](const config::ApiProfile& p) { return !p.enabled; }},
      {"enabled", "TRUE", "provided string was not `true` or `false`", nullptr},
      {"gemini_mode", "true", nullptr, [](const config::ApiProfile& p) { return p.gemini_mode; }},
      {"priority", "+7", nullptr, [](const config::ApiProfile& p) { return p.priority == 7; }},
      {"priority", "4294967296", "number too large to fit in target type", nullptr},
      {"priority", "+", "invalid digit found in string", nullptr},
      {"priority", " 7", "invalid digit found in string", nullptr},
      {"priority", "", "cannot parse integer from empty string", nullptr},
      {"max_tokens_per_turn", "4096", nullptr,
       [](const config::ApiProfile& p) { return p.max_tokens_per_turn == 4096u; }},
      {"max_tokens_per_turn", "4294967296", "number too large to fit in target type", nullptr},
      {"token_budget", "4294967296", nullptr, [](const config::ApiProfile& p) { return p.token_budget == 4294967296u; }},
      {"max_cost_per_turn_usd", "0.75", nullptr, [](const config::ApiProfile& p) { return p.max_cost_per_turn_usd == 0.75; }},
      {"max_cost_per_turn_usd", "-1", nullptr, [](const config::ApiProfile& p) { return p.max_cost_per_turn_usd == 0.0; }},
      {"max_cost_per_turn_usd", "NaN", nullptr, [](const config::ApiProfile& p) { return p.max_cost_per_turn_usd == 0.0; }},
      // The file cannot hold an infinite limit; none is what it means.
      {"max_cost_per_turn_usd", "inf", nullptr, [](const config::ApiProfile& p) { return p.max_cost_per_turn_usd == 0.0; }},
      {"max_cost_per_turn_usd", "abc", "invalid float literal", nullptr},
      {"max_cost_per_turn_usd", "", "cannot parse float from empty string", nullptr},
      {"effort", " HIGH ", nullptr, [](const config::ApiProfile& p) { return p.effort == config::Effort::High; }},
      {"effort", "medium", nullptr, [](const config::ApiProfile& p) { return p.effort == config::Effort::Medium; }},
      {"effort", " Off", nullptr, [](const config::ApiProfile& p) { return !p.effort; }},
      {"effort", "", nullptr, [](const config::ApiProfile& p) { return !p.effort; }},
      {"effort", " MAX ", "未知 effort: max（可选 none/low/medium/high）", nullptr},
      {"Model", "m", "未知 API 字段: Model。可选: model/base_url/api_key/name/enabled/priority/gemini_mode/"
                     "max_tokens_per_turn/token_budget/effort/max_cost_per_turn_usd", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + "=" + c.value);
    config::AiConfig config;
    config.api_profiles = {base_profile()};
    const ConfigOutcome edited = update_api_profile_field(config, "p1", c.field, c.value);
    if (c.error) {
      ASSERT_FALSE(edited);
      EXPECT_EQ(edited.error(), c.error);
      EXPECT_EQ(config.api_profiles[0], base_profile());
    } else {
      ASSERT_TRUE(edited) << edited.error();
      EXPECT_EQ(edited->reply, std::string("✅ 已修改 API 'p1' 的 ") + c.field);
      // The logged line names the field, never the value.
      EXPECT_EQ(edited->log_line, std::string("已修改 API 'p1' 的 ") + c.field);
      EXPECT_TRUE(c.check(config.api_profiles[0]));
    }
  }
  config::AiConfig config;
  config.api_profiles = {base_profile()};
  EXPECT_EQ(profile_edit_shown(update_api_profile_field(config, "P1", "model", "m")), "error 未找到 API 'P1'");
}

TEST(ApiProfileEdits, StrictBoolTakesOnlyTheTwoLowerCaseWords) {
  EXPECT_EQ(parse_strict_bool("true"), true);
  EXPECT_EQ(parse_strict_bool("false"), false);
  for (const char* text : {"True", "TRUE", " true", "1", "yes", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_strict_bool(text), std::nullopt);
  }
}

}  // namespace
}  // namespace zelt::tools
