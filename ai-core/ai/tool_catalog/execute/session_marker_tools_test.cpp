#include "ai/tool_catalog/execute/session_marker_tools.hpp"

#include <gtest/gtest.h>

#include "ai/tool_catalog/execute/dispatch_testing.hpp"
#include "ai/tool_catalog/execute/dispatch_tool_call.hpp"

namespace zelt::tools {
namespace {

// "ok {text}", "direct {text}", "refused {text}" or "failed {text}".
std::string run(std::string_view name, const char* arguments) {
  const auto args = nlohmann::json::parse(arguments);
  const ToolContext context;
  const auto body = session_marker_tool_body(name);
  EXPECT_TRUE(body) << name;
  if (!body) return {};
  const auto outcome = body(ToolBodyCall{name, name, args, context});
  using Kind = ToolBodyOutcome::Kind;
  const char* kind = outcome.kind == Kind::Output ? "ok" : outcome.kind == Kind::Direct ? "direct"
                     : outcome.kind == Kind::Refused ? "refused" : "failed";
  return std::string(kind) + " " + outcome.text;
}

TEST(SessionMarkerTools, MarkerTexts) {
  const struct {
    const char* name;
    const char* args;
    const char* shown;
  } cases[] = {
      {"ask_user", R"({"question":"Q?","assumed_default":"go on","options":["a",1,"b"]})",
       "ok __ASK_USER__\n{\"question\":\"Q?\",\"options\":[\"a\",\"b\"],\"assumed_default\":\"go on\"}"},
      {"ask_user", R"({"question":"Q?","assumed_default":"d","options":"a"})",
       "ok __ASK_USER__\n{\"question\":\"Q?\",\"options\":[],\"assumed_default\":\"d\"}"},
      {"ask_user", R"({"assumed_default":"d"})", "refused 缺少 `question`"},
      {"ask_user", R"({"question":"Q?","assumed_default":3})",
       "refused 缺少 `assumed_default`：它是**必填**的 —— 用户不回答时你会怎么做？（例如「按 conf/app.toml 继续」）。"
       "                 本工具**不硬停回合**，所以必须知道你不被回答时往哪走。"},
      {"switch_api", R"({"profile_id":"p1"})", "ok __SWITCH_API__\np1\ntrue"},
      {"switch_api", R"({"profile_id":"p1","persist":"no"})", "ok __SWITCH_API__\np1\ntrue"},
      {"switch_api", R"({"profile_id":"p1","persist":false})", "ok __SWITCH_API__\np1\nfalse"},
      {"switch_agent", R"({"agent_id":"coder"})", "ok __SWITCH_AGENT__\ncoder"},
      {"switch_topic", R"({"title":"T"})", "ok __SWITCH_TOPIC__\n\nT"},
      {"switch_topic", R"({"conversation_id":"c1"})", "ok __SWITCH_TOPIC__\nc1\n"},
      {"switch_topic", R"({"conversation_id":"","title":""})", "refused switch_topic 需要 conversation_id 或 title"},
      {"new_conversation", R"({})", "ok __NEW_TOPIC__\n"},
      {"list_skills", R"({})", "ok __LIST_SKILLS__"},
      {"reload_skills", R"({})", "ok __RELOAD_SKILLS__"},
      {"load_skill", R"({"name":" web "})", "ok __LOAD_SKILL__\nweb"},
      {"unload_skill", R"({"skill_id":"web"})", "ok __UNLOAD_SKILL__\nweb"},
      {"uninstall_skill", R"({"name":3,"skill_id":"web"})",
       "refused 缺少 `name`（技能 id，可先用 skill(action=list) 查看）"},
      // The model's acknowledge_risk and force never reach the marker on this road.
      {"install_skill", R"({"source":"https://x/y.zip","overwrite":true,"acknowledge_risk":true,"force":true})",
       "ok __INSTALL_SKILL__\nhttps://x/y.zip\ntrue\nfalse\nfalse"},
      {"install_skill", R"({"source":"s","force":"true"})", "ok __INSTALL_SKILL__\ns\nfalse\nfalse\nfalse"},
      {"delegate_to_agent", R"({"agent_id":"a","tasks":[{"agent_id":"b","task":"t"}],"task":"ignored"})",
       "direct __DELEGATION_BATCH__\n[{\"agent_id\":\"b\",\"task\":\"t\"}]"},
      {"delegate_to_agent", R"({"agent_id":"a","tasks":[]})", "direct __DELEGATION_BATCH__\n[]"},
      // Task texts (as the schema offers them) and objects without an agent are for the call's agent.
      {"delegate_to_agent", R"({"agent_id":"a","tasks":["t1",{"task":"t2"},{"agent_id":"b","task":"t3"},7]})",
       "direct __DELEGATION_BATCH__\n[{\"agent_id\":\"a\",\"task\":\"t1\"},{\"agent_id\":\"a\",\"task\":\"t2\"},"
       "{\"agent_id\":\"b\",\"task\":\"t3\"},7]"},
      {"delegate_to_agent", R"({"agent_id":"a","task":"t","budget":{"max_rounds":3}})",
       "ok __DELEGATION__\n{\"agent_id\":\"a\",\"budget\":{\"max_calls\":null,\"max_context_pct\":null,\"max_rounds\":3},"
       "\"output_schema\":null,\"task\":\"t\",\"work_item_id\":null}"},
      {"delegate_to_agent", R"({"agent_id":"a"})", "refused 缺少 `task`"},
      {"register_custom_tool", R"({"name":"lint"})", "ok 将注册自定义工具 `lint`"},
      {"unregister_custom_tool", R"({"name":"lint"})", "ok 将移除自定义工具 `lint`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    EXPECT_EQ(run(c.name, c.args), c.shown);
  }
}

TEST(SessionMarkerTools, RegisteredOnTheDispatcherRoad) {
  register_session_marker_tool_bodies();
  const ToolContext context;
  const auto result = dispatch_tool_call("ask_user", nlohmann::json{{"question", "Q"}, {"assumed_default", "d"}}, context);
  EXPECT_EQ(testing::shown(result), "ok __ASK_USER__\n{\"question\":\"Q\",\"options\":[],\"assumed_default\":\"d\"}");
}

}  // namespace
}  // namespace zelt::tools
