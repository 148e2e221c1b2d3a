// A turn that works for an organisation, through the real zelt-agent binary against the scripted
// model: the organisation's budget counts the turn's usage and stops the next turn at its limit,
// a tenant named after the organisation refuses the tools its policy denies, the user's tool hooks
// run around a call and are audited, and a plan puts the task focus into the system prompt.
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_lifecycle.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;

class OrgTurn : public AgentTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), server.url("/v1"), "zh", [this](json& config) { adjust(config); });
    const auto made = agent_org::init_org(project(), "software-factory");
    ASSERT_TRUE(made) << made.error();
    write_file(project() / "notes.txt", "八〇八〇");
  }
  virtual void adjust(json&) {}

  RunResult run(const std::vector<std::string>& args) {
    return run_program(agent_binary(), args, loopback_model_environment(data_dir()), project());
  }
  RunResult run_for_org(const std::string& message) {
    return run({"ai", "--org", "software-factory", "-y", "-m", message});
  }
  const fs::path& project() const { return project_.path(); }
  fs::path org_folder() const { return project() / ".zelt-agent/org/software-factory"; }
  // The content of the tool message that answered `call_id` in request `n`.
  std::string tool_answer(std::size_t n, const std::string& call_id) {
    return tool_result_in(json::parse(server.requests().at(n).body), call_id);
  }
  void model_reads_notes() {
    server.push(tool_reply("call_1", "read_file", json{{"path", "notes.txt"}}.dump()));
    server.push(text_reply("读完了。"));
  }

  ScriptedHttpServer server;

 private:
  TempDir project_;
};

TEST_F(OrgTurn, TheFirstTurnIsCountedAndTheNextStopsAtTheBudget) {
  json org = json::parse(read_file(org_folder() / "org.json"));
  org["budget"] = {{"max_tokens", 10}, {"enforce", true}};
  write_file(org_folder() / "org.json", org.dump(2));
  server.push(text_reply("你好！"));
  server.push(text_reply("不应有这次请求。"));

  const RunResult first = run_for_org("你好");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(json::parse(read_file(org_folder() / "usage.json")).at("tokens"), 12);  // the scripted reply's total

  const RunResult second = run_for_org("再来一次");
  EXPECT_THAT(second.out + second.err,
              HasSubstr("org `software-factory` 预算已用尽（tokens 12 / 10）：已硬停。请调高 org.json 的 budget "
                        "上限或等待新周期。"));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(OrgTurn, TheOrganisationsTenantRefusesADeniedTool) {
  write_file(data_dir() / "ai" / "tenants.json",
             R"({"tenants":[{"id":"software-factory","tool_policy":{"disallowed_tools":["read_file"]}}]})");
  model_reads_notes();
  const RunResult r = run_for_org("读 notes.txt");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(server.requests().size(), 2u) << r.err;
  EXPECT_THAT(tool_answer(1, "call_1"), HasSubstr("工具 `read_file` 被租户策略禁用"));
  EXPECT_THAT(tool_answer(1, "call_1"), ::testing::Not(HasSubstr("八〇八〇")));
}

class OrgTurnHooks : public OrgTurn {
 protected:
  void adjust(json& config) override {
    const std::string out = (data_dir() / "hooks.out").string();
    config["task"]["hooks"] = {
        {"enabled", true},
        {"pre_tool", "echo \"$ZELT_HOOK_PHASE $ZELT_TOOL ${ZELT_TOOL_STATUS-none}\" >> '" + out + "'"},
        {"post_tool", "echo \"$ZELT_HOOK_PHASE $ZELT_TOOL ${ZELT_TOOL_STATUS-none}\" >> '" + out + "'"},
        {"timeout_secs", 10}};
  }
};

TEST_F(OrgTurnHooks, AToolCallRunsThePreAndPostHookAndAuditsThem) {
  model_reads_notes();
  const RunResult r = run_for_org("读 notes.txt");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(tool_answer(1, "call_1"), HasSubstr("八〇八〇"));
  EXPECT_EQ(read_file(data_dir() / "hooks.out"), "pre read_file none\npost read_file ok\n");
  const std::string audit = read_file(data_dir() / "ai" / "exec_audit.jsonl");
  EXPECT_THAT(audit, HasSubstr(R"("kind":"hook")"));
  EXPECT_THAT(audit, HasSubstr("pre timeout=10s script=echo"));
}

TEST_F(OrgTurn, APlanPutsTheTaskFocusIntoTheSystemPrompt) {
  const json steps = json::array({{{"description", "读 notes.txt"}}, {{"description", "写总结"}}});
  server.push(tool_reply("call_1", "update_workflow",
                         json{{"mode", "plan"}, {"action", "create"}, {"detail", steps.dump()}}.dump()));
  server.push(text_reply("计划好了。"));
  const RunResult r = run({"ai", "-y", "-m", "先做计划"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(server.requests().size(), 2u);
  const json second = json::parse(server.requests().at(1).body);
  const std::string system = second.at("messages").at(0).at("content").get<std::string>();
  EXPECT_THAT(system, HasSubstr("## 任务焦点（增量）\n当前步骤：S1 读 notes.txt\n下一步：S2 写总结"));
  EXPECT_THAT(json::parse(server.requests().at(0).body).at("messages").at(0).at("content").get<std::string>(),
              ::testing::Not(HasSubstr("任务焦点")));
}

}  // namespace
}  // namespace zelt::testing
