// An organisation in a project, through the real zelt-agent binary: a software-factory team made
// by the organisation model in a temporary project, a delegation to one of its roles that runs the
// role's agent against the scripted model on loopback, and the line chat's binding of the session
// to the team, kept across a resume.
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_lifecycle.hpp"
#include "ai/agent_org/work_item_flow.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::completion_reply;
using http::testing::ScriptedResponse;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;

class OrgTeam : public AgentTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), server.url("/v1"), "zh", [](json& config) {
      config["task"]["parallel_delegation"] = false;
      config.at("api_profiles").at(0)["context_window_tokens"] = 200000;
    });
    const auto made = agent_org::init_org(project(), "software-factory");
    ASSERT_TRUE(made) << made.error();
  }

  RunResult run(const std::vector<std::string>& args) {
    return run_program(agent_binary(), args, loopback_model_environment(data_dir()), project());
  }
  RunResult run_with_input(const std::vector<std::string>& args, std::string_view input) {
    return run_program_with_input(agent_binary(), args, loopback_model_environment(data_dir()), project(), input);
  }
  const fs::path& project() const { return project_.path(); }
  std::string log_text() const { return read_file(data_dir() / "logs" / "zelt-agent.log"); }

  // The parent delegates to `target`, the sub-agent answers, the parent answers with that.
  RunResult delegate_to(const std::string& target) {
    server.push(tool_reply("call_1", "delegate_to_agent",
                           json{{"agent_id", target}, {"task", "检查 8080 端口的用途"}}.dump()));
    // The sub-agent's request is answered in one reply, not streamed.
    server.push(completion_reply("8080 是开发服务器的端口。"));
    server.push(text_reply("团队的结论：8080 是开发服务器。"));
    server.push(text_reply("不应有这次请求。"));
    return run({"ai", "-y", "-m", "让团队查 8080 端口"});
  }

  // The parent delegates work item `item_id` to the builder, whose model request is refused.
  RunResult delegate_failing_work_item(const std::string& item_id) {
    server.push(tool_reply("call_1", "delegate_to_agent",
                           json{{"agent_id", "software-factory/builder"}, {"task", "按 brief 检查端口"}, {"work_item_id", item_id}}
                               .dump()));
    server.push(ScriptedResponse::json(400, R"({"error":{"message":"模型拒绝了请求"}})"));
    server.push(text_reply("子任务失败了。"));
    server.push(text_reply("不应有这次请求。"));
    return run({"ai", "-y", "-m", "把工作项派给 builder"});
  }

  // The sub-agent's request carried the task, and its answer came back to the parent's call.
  void expect_the_role_answered(const RunResult& r) {
    ASSERT_EQ(server.requests().size(), 3u) << r.err;
    EXPECT_THAT(server.requests().at(1).body, HasSubstr("检查 8080 端口的用途"));
    const json parent = json::parse(server.requests().at(2).body);
    std::string answer;
    for (const auto& message : parent.at("messages"))
      if (message.value("tool_call_id", "") == "call_1") answer = message.at("content").get<std::string>();
    EXPECT_THAT(answer, HasSubstr("8080 是开发服务器的端口。"));
    EXPECT_THAT(r.out, HasSubstr("团队的结论：8080 是开发服务器。"));
  }

  ScriptedHttpServer server;

 private:
  TempDir project_;
};

TEST_F(OrgTeam, ADelegationToARoleRunsTheRolesAgent) {
  const RunResult r = delegate_to("builder");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  expect_the_role_answered(r);
  EXPECT_THAT(log_text(), HasSubstr("org 角色 `builder` → agent `developer`"));
  // The parent is told the work went to the developer profile, by its name.
  EXPECT_THAT(server.requests().at(2).body, HasSubstr("已委派给 项目开发"));
}

TEST_F(OrgTeam, ADelegationToTeamAndRoleRunsThatRolesAgent) {
  const RunResult r = delegate_to("software-factory/reviewer");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  expect_the_role_answered(r);
  EXPECT_THAT(log_text(),
              HasSubstr("跨团队目标 `software-factory/reviewer` → team `software-factory` role `reviewer` agent `reviewer`"));
}

TEST_F(OrgTeam, TheLineChatBindsTheSessionToTheTeamAndResumeKeepsIt) {
  server.push(text_reply("你好！"));
  const RunResult r = run_with_input({"ai", "-y"}, "你好\n/org software-factory\n/org nope\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("✅ 当前会话已绑定 org `software-factory`"));
  EXPECT_THAT(r.out, HasSubstr("团队 `nope` 不存在（项目 " + project().string() +
                               "）；用 `zelt-agent org list` 查看可用团队"));

  const RunResult resumed = run_with_input({"resume", "-y"}, "/org\n");
  ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
  EXPECT_THAT(resumed.out, HasSubstr("当前会话绑定: software-factory\n可用 org: software-factory"));
}

// A delegation bound to a work item of the team: the sub-agent's task begins with the item's brief,
// and when its request fails the item counts the failed attempt.
TEST_F(OrgTeam, AFailedDelegationForAWorkItemCountsAnAttempt) {
  agent_org::NewWorkItem request;
  request.title = "检查端口";
  request.goal = "查明 8080 端口的用途";
  request.role = "builder";
  const auto item = agent_org::create_work_item(project(), "software-factory", request);
  ASSERT_TRUE(item) << item.error();

  const RunResult r = delegate_failing_work_item(item->id);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(server.requests().size(), 2u) << r.err;

  const json sub = json::parse(server.requests().at(1).body);
  const std::string task = sub.at("messages").back().at("content").get<std::string>();
  EXPECT_NE(task.find("# 检查端口\n\n- id: `" + item->id + "`"), std::string::npos) << task;
  EXPECT_LT(task.find("# 检查端口"), task.find("按 brief 检查端口")) << task;

  const auto stored = agent_org::load_work_item(project(), "software-factory", item->id);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->attempts, 1u);
  EXPECT_FALSE(stored->last_error.empty());
  const std::string backlog = read_file(project() / ".zelt-agent/org/software-factory/backlog.jsonl");
  const auto last_line = backlog.substr(backlog.rfind('\n', backlog.size() - 2) + 1);
  const json attempt = json::parse(last_line);
  EXPECT_EQ(attempt.at("event"), "attempt");
  EXPECT_EQ(attempt.at("id"), item->id);
  EXPECT_EQ(attempt.at("attempts"), 1);
  EXPECT_EQ(attempt.at("last_error"), stored->last_error);
}

// The program posts work-item notices into the team rooms: the failed attempt that uses up the
// item's last attempt is written to the item's room log.
TEST_F(OrgTeam, TheLastFailedAttemptOfAWorkItemIsNoticedInItsRoom) {
  agent_org::NewWorkItem request;
  request.title = "检查端口";
  request.goal = "查明 8080 端口的用途";
  request.role = "builder";
  request.max_attempts = 1;
  const auto item = agent_org::create_work_item(project(), "software-factory", request);
  ASSERT_TRUE(item) << item.error();

  const RunResult r = delegate_failing_work_item(item->id);
  ASSERT_EQ(r.exit_code, 0) << r.err;

  const std::string room = read_file(project() / ".zelt-agent/org/software-factory/rooms" / (item->id + ".jsonl"));
  ASSERT_FALSE(room.empty()) << r.err;
  const json notice = json::parse(room.substr(0, room.find('\n')));
  EXPECT_EQ(notice.at("kind"), "status");
  EXPECT_EQ(notice.at("actor"), "system");
  EXPECT_EQ(notice.at("work_item_id"), item->id);
  EXPECT_EQ(notice.at("text"), "⏸ [software-factory/" + item->id + "] 检查端口 → attempt_limit · role=builder");
}

}  // namespace
}  // namespace zelt::testing
