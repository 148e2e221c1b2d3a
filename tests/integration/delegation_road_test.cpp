// A delegation through the real zelt-agent binary: the parent model's delegate call registers a
// sub-agent, whose request goes to the same scripted OpenAI-compatible server on loopback, and
// whose answer comes back into the parent's tool result within the same turn.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;

// One numbered line of a long log, for a task too long for a small window.
std::string fmt_line(int i) { return "第 " + std::to_string(i) + " 行：服务在端口 8080 上重启，耗时 120 毫秒，原因是配置热加载。\n"; }

class DelegationRoad : public AgentTest {
 protected:
  // The configuration `config init` writes, pointed at the scripted server; `change` edits it
  // further.
  void configure(const std::function<void(json&)>& change = {}) {
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), server.url("/v1"), "zh", [&](json& config) {
      // The sub-agent's request carries its whole tool list.
      config.at("api_profiles").at(0)["context_window_tokens"] = 200000;
      if (change) change(config);
    });
  }

  RunResult run(const std::vector<std::string>& args) {
    return run_program(agent_binary(), args, loopback_model_environment(data_dir()), project_.path());
  }
  json request(std::size_t i) const { return json::parse(server.requests().at(i).body); }
  const fs::path& project() const { return project_.path(); }

  // The parent delegates a question about port 8080, the sub-agent answers it, and the parent
  // answers with the sub-agent's result; one more reply waits in case the turn went on again.
  void push_delegation_script() {
    server.push(tool_reply("call_1", "delegate",
                           R"({"action":"delegate","agent_id":"coder","task":"说明 8080 端口的用途"})"));
    server.push(ScriptedResponse::json(
        200, json{{"choices",
                   {{{"index", 0},
                     {"message", {{"role", "assistant"}, {"content", "8080 是本地开发服务器监听的端口。"}}},
                     {"finish_reason", "stop"}}}},
                  {"usage", {{"prompt_tokens", 20}, {"completion_tokens", 9}, {"total_tokens", 29}}}}
                 .dump()));
    server.push(text_reply("子代理的结论：8080 是开发服务器的端口。"));
    // Were the turn to go on once more for "all delegations done", it would get this.
    server.push(text_reply("汇总：8080 是开发服务器的端口。"));
  }

  // The delegation ran inside the turn and the parent answered with its result: three requests,
  // the sub-agent's carrying its task, the parent's second answering the delegate call with the
  // sub-agent's answer, and the parent's answer once on standard output.
  void expect_the_answer_reached_the_parent(const RunResult& r) {
    ASSERT_EQ(server.requests().size(), 3u) << r.err;
    EXPECT_THAT(request(1).at("messages").dump(), HasSubstr("说明 8080 端口的用途"));
    const json parent = request(2).at("messages");
    json answer;
    for (const auto& message : parent)
      if (message.value("tool_call_id", "") == "call_1") answer = message;
    ASSERT_FALSE(answer.is_null()) << parent.dump();
    EXPECT_THAT(answer.at("content").get<std::string>(), HasSubstr("8080 是本地开发服务器监听的端口。"));
    // Standard output carries the parent's answer, once; the sub-agent's result notice goes to
    // the error stream.
    const std::string answer_text = "子代理的结论：8080 是开发服务器的端口。";
    const auto at = r.out.find(answer_text);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(answer_text, at + 1), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with(answer_text + "\n")) << r.out;
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("8080 是本地开发服务器监听的端口。"))) << r.out;
    EXPECT_THAT(r.err, HasSubstr("8080 是本地开发服务器监听的端口。")) << r.err;
  }

  // A sub-agent's whole (not streamed) completion answering `text`.
  static ScriptedResponse sub_agent_answer(const std::string& text) {
    return ScriptedResponse::json(
        200, json{{"choices",
                   {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}, {"finish_reason", "stop"}}}},
                  {"usage", {{"prompt_tokens", 20}, {"completion_tokens", 9}, {"total_tokens", 29}}}}
                 .dump());
  }

  ScriptedHttpServer server;

 private:
  TempDir project_;
};

TEST_F(DelegationRoad, ADelegateCallRunsTheSubAgentAndItsAnswerReachesTheParent) {
  configure([](json& config) { config["task"]["parallel_delegation"] = false; });
  push_delegation_script();
  RunResult r = run({"ai", "-y", "-m", "让子 Agent 说明 8080 端口的用途"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  expect_the_answer_reached_the_parent(r);
}

// With the settings `config init` writes (parallel delegation on) the parent's pass does not wait
// for its delegation: the model answers at once, the terminal then drives the sub-agent, and the
// next pass answers with the sub-agent's reply.
TEST_F(DelegationRoad, WithTheDefaultSettingsTheTerminalDrivesTheDelegationAfterThePass) {
  configure();
  ASSERT_TRUE(json::parse(read_file(data_dir() / "ai" / "config.json")).at("task").at("parallel_delegation").get<bool>());
  server.push(tool_reply("call_1", "delegate",
                         R"({"action":"delegate","agent_id":"coder","task":"说明 8080 端口的用途"})"));
  server.push(text_reply("已交给 coder，稍后汇报。"));
  server.push_for("委派任务约束", sub_agent_answer("8080 是本地开发服务器监听的端口。"));
  server.push(text_reply("coder 的结论：8080 是开发服务器的端口。"));
  server.push(text_reply("不应有这次请求。"));
  RunResult r = run({"ai", "-y", "-m", "让子 Agent 说明 8080 端口的用途"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(server.requests().size(), 4u) << r.err;
  // The parent's second request still waits for the delegation; the sub-agent's comes after it.
  EXPECT_THAT(request(1).at("messages").dump(), ::testing::Not(HasSubstr("8080 是本地开发服务器监听的端口。")));
  EXPECT_THAT(request(2).at("messages").dump(), HasSubstr("说明 8080 端口的用途"));
  EXPECT_THAT(request(3).at("messages").dump(), HasSubstr("8080 是本地开发服务器监听的端口。"));
  EXPECT_THAT(r.out, HasSubstr("已交给 coder，稍后汇报。"));
  EXPECT_TRUE(r.out.ends_with("coder 的结论：8080 是开发服务器的端口。\n")) << r.out;
}

// The parent pauses its delegation through the control action: the scene is kept in the
// conversation's paused-delegation file, and a later process resuming the conversation resumes
// the scene from it, runs the sub-agent and answers with its reply.
TEST_F(DelegationRoad, APausedDelegationIsResumedByALaterProcess) {
  configure();
  server.push(tool_reply("call_1", "delegate",
                         R"({"action":"delegate","agent_id":"developer","task":"说明 8080 端口的用途"})"));
  server.push(tool_reply("call_2", "delegate",
                         R"({"action":"control","sub_action":"pause","delegation_id":"developer"})"));
  // The parent answers the pause, then once more when told that its delegations have ended.
  server.push(text_reply("已暂停 developer。"));
  server.push(text_reply("developer 已暂停，可随时续跑。"));
  RunResult first = run({"ai", "-y", "-m", "让 developer 说明 8080 端口，然后先暂停它"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const fs::path folder = data_dir() / "ai" / "delegations";
  std::vector<fs::path> files;
  if (fs::is_directory(folder))
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u) << first.err;
  const std::string name = files[0].filename().string();
  ASSERT_TRUE(name.starts_with("paused-") && name.ends_with(".json")) << name;
  const std::string id = name.substr(7, name.size() - 7 - 5);
  const json stored = json::parse(read_file(files[0]));
  EXPECT_EQ(stored.at("conversation_id"), id);
  ASSERT_EQ(stored.at("items").size(), 1u);
  EXPECT_EQ(stored.at("items")[0].at("agent_id"), "developer");
  EXPECT_EQ(stored.at("items")[0].at("stopped_reason"), "用户请求暂停");
  const std::size_t before = server.requests().size();
  ASSERT_EQ(before, 4u) << first.err;

  server.push(tool_reply("call_3", "delegate",
                         R"({"action":"control","sub_action":"resume","delegation_id":"developer"})"));
  server.push(text_reply("已续跑 developer。"));
  server.push_for("委派任务约束", sub_agent_answer("8080 是本地开发服务器监听的端口。"));
  server.push(text_reply("developer 的结论：8080 是开发服务器的端口。"));
  server.push(text_reply("不应有这次请求。"));
  RunResult second = run({"resume", id, "-y", "-m", "继续 developer 的工作"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  ASSERT_EQ(server.requests().size(), before + 4) << second.err;
  const json parent = request(before + 1).at("messages");
  json resumed;
  for (const auto& message : parent)
    if (message.value("tool_call_id", "") == "call_3") resumed = message;
  ASSERT_FALSE(resumed.is_null()) << parent.dump();
  EXPECT_THAT(resumed.at("content").get<std::string>(), HasSubstr("▶️ 已续跑委派 `developer:call_1`（第 1/3 次，预算重置）"));
  EXPECT_THAT(request(before + 2).at("messages").dump(), HasSubstr("说明 8080 端口的用途"));
  EXPECT_THAT(request(before + 3).at("messages").dump(), HasSubstr("8080 是本地开发服务器监听的端口。"));
  EXPECT_TRUE(second.out.ends_with("developer 的结论：8080 是开发服务器的端口。\n")) << second.out;
  EXPECT_FALSE(fs::exists(files[0])) << "the resumed scene left the file, which held only it";
}

// A plan whose second step depends on the first: a delegate call for the second step's work item
// is refused while the first is not done, no sub-agent is asked, and the model is told why.
TEST_F(DelegationRoad, ADelegationForAPlanStepWhoseDependencyIsNotDoneIsRefused) {
  configure();
  const json steps = json::array({{{"title", "建表"}, {"work_item_id", "W1"}, {"paths", {"src/db"}}},
                                  {{"title", "写接口"}, {"work_item_id", "W2"}, {"depends_on", {1}}, {"paths", {"src/api"}}}});
  server.push(tool_reply("call_plan", "update_workflow",
                         json{{"mode", "plan"}, {"action", "create"}, {"detail", steps.dump()}}.dump()));
  server.push(tool_reply("call_1", "delegate",
                         R"({"action":"delegate","agent_id":"coder","task":"写接口","work_item_id":"W2"})"));
  server.push(text_reply("第二步要等第一步完成。"));
  server.push(text_reply("不应有这次请求。"));
  RunResult r = run({"ai", "-y", "-m", "按计划把第二步委派出去"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(server.requests().size(), 3u) << r.err;
  const json parent = request(2).at("messages");
  json refusal;
  for (const auto& message : parent)
    if (message.value("tool_call_id", "") == "call_1") refusal = message;
  ASSERT_FALSE(refusal.is_null()) << parent.dump();
  EXPECT_THAT(refusal.at("content").get<std::string>(),
              HasSubstr("planner_schedule:计划步骤 2 依赖步骤 1（建表）尚未 Completed（当前 Pending）"));
  EXPECT_THAT(r.out, HasSubstr("第二步要等第一步完成。"));
}

// The sub-agents' requests among the recorded ones (they carry the delegation brief), each with
// the text of its last message.
std::vector<std::string> sub_agent_tasks(const ScriptedHttpServer& server) {
  std::vector<std::string> tasks;
  for (const auto& recorded : server.requests()) {
    if (recorded.body.find("委派任务约束") == std::string::npos) continue;
    const json messages = json::parse(recorded.body).at("messages");
    tasks.push_back(messages.back().dump());
  }
  return tasks;
}

// A batch delegation that the user approved (-y) takes the approved call's road: both sub-agents
// run, each with its own task, and the parent's tool result carries both of their answers. A task
// text (as the tool's schema offers it) is for the call's agent.
TEST_F(DelegationRoad, AnApprovedBatchDelegationRunsEverySubAgent) {
  configure([](json& config) { config["task"]["parallel_delegation"] = false; });
  const json tasks = json::array({"列出 src 目录的文件", {{"agent_id", "coder"}, {"task", "说明 8080 端口的用途"}}});
  server.push(tool_reply("call_1", "delegate",
                         json{{"action", "delegate"}, {"agent_id", "developer"}, {"tasks", tasks}}.dump()));
  // Each sub-agent's brief holds its task on a line of its own.
  server.push_for(R"(\n\n列出 src 目录的文件\n\n)", sub_agent_answer("src 下有 main.cpp。"));
  server.push_for(R"(\n\n说明 8080 端口的用途\n\n)", sub_agent_answer("8080 是本地开发服务器监听的端口。"));
  server.push(text_reply("两位子 Agent 都已完成。"));
  server.push(text_reply("不应有这次请求。"));
  RunResult r = run({"ai", "-y", "-m", "把两项工作分给 developer 和 coder"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(server.requests().size(), 4u) << r.err;
  const auto sub_agents = sub_agent_tasks(server);
  ASSERT_EQ(sub_agents.size(), 2u) << r.err;
  EXPECT_THAT(sub_agents, ::testing::UnorderedElementsAre(HasSubstr("列出 src 目录的文件"), HasSubstr("说明 8080 端口的用途")));
  const std::string answer = tool_result_in(request(3), "call_1");
  EXPECT_THAT(answer, HasSubstr("✅ 已批量注册 2/2 项委派")) << answer;
  EXPECT_THAT(answer, HasSubstr("src 下有 main.cpp。")) << answer;
  EXPECT_THAT(answer, HasSubstr("8080 是本地开发服务器监听的端口。")) << answer;
  EXPECT_THAT(answer, ::testing::Not(HasSubstr("__DELEGATION_BATCH__"))) << answer;
  // The call went through the approval like any approved call: its approval and its result are
  // in the turn journal.
  std::string journal;
  for (const auto& entry : fs::directory_iterator(data_dir() / "ai" / "journal")) journal += read_file(entry.path());
  EXPECT_THAT(journal, HasSubstr(R"("kind":"tool_approved","call_id":"call_1")")) << journal;
  EXPECT_THAT(journal, HasSubstr(R"("kind":"tool_result","call_id":"call_1")")) << journal;
  EXPECT_TRUE(r.out.ends_with("两位子 Agent 都已完成。\n")) << r.out;
}

// A window just above the sizes the program refuses before sending (16384): the parent's request,
// with its whole tool list, reaches the model. A smaller one, or none on loopback (planned as 8192),
// would refuse it before any delegation could start.
constexpr int kSmallestUncheckedWindow = 20000;

// A small window: the sub-agent's first request, whose prompt and tool list alone fill most of it,
// still goes out, as the parent's own request does.
TEST_F(DelegationRoad, ASmallContextWindowStillDelegates) {
  configure([](json& config) {
    config.at("api_profiles").at(0)["context_window_tokens"] = kSmallestUncheckedWindow;
    config["task"]["parallel_delegation"] = false;
  });
  push_delegation_script();
  RunResult r = run({"ai", "-y", "-m", "让子 Agent 说明 8080 端口的用途"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  expect_the_answer_reached_the_parent(r);
}

// A delegation whose own conversation is too long for its share of the window pauses before any
// request: the parent reads the pause as the delegation's result, never that it runs.
TEST_F(DelegationRoad, ADelegationThatPausesBeforeItsFirstRequestReportsThePause) {
  configure([](json& config) {
    config.at("api_profiles").at(0)["context_window_tokens"] = kSmallestUncheckedWindow;
    config["task"]["parallel_delegation"] = false;
  });
  std::string task = "整理下面的日志：";
  for (int i = 0; i < 600; ++i) task += fmt_line(i);
  server.push(tool_reply("call_1", "delegate", json{{"action", "delegate"}, {"agent_id", "coder"}, {"task", task}}.dump()));
  server.push(text_reply("委派因上下文暂停了。"));
  server.push(text_reply("不应有这次请求。"));
  RunResult r = run({"ai", "-y", "-m", "让 coder 整理日志"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(server.requests().size(), 2u) << r.err;
  EXPECT_TRUE(sub_agent_tasks(server).empty()) << r.err;
  const std::string answer = tool_result_in(request(1), "call_1");
  EXPECT_THAT(answer, ::testing::Not(HasSubstr("已委派给"))) << answer;
  EXPECT_THAT(answer, HasSubstr("暂停")) << answer;
}

// A workflow of two nodes, the second waiting for the first; `gates` are the second's output gates.
json two_node_workflow(const json& gates = json::array()) {
  return {{"id", "release"},
          {"nodes", json::array({{{"id", "build"}, {"agent_id", "developer"}, {"task", "编译项目"}},
                                 {{"id", "check"},
                                  {"agent_id", "coder"},
                                  {"task", "检查编译结果"},
                                  {"depends_on", {"build"}},
                                  {"output_gates", gates}}})}};
}

// The one run file of the workflow "release".
json release_run_file(const fs::path& data_dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(data_dir / "ai" / "workflow-runs"))
    if (entry.path().filename().string().starts_with("release_")) files.push_back(entry.path());
  if (files.size() != 1) return nullptr;
  return json::parse(read_file(files[0]));
}

// A workflow run started by the model: the session holds its graph, so the first node's end
// starts the second, and both nodes' results are in the run file when the run ends.
TEST_F(DelegationRoad, ATwoNodeWorkflowRunReachesItsEnd) {
  configure([](json& config) { config["task"]["parallel_delegation"] = false; });
  server.push(tool_reply("call_1", "workflow", json{{"action", "run"}, {"dag", two_node_workflow()}}.dump()));
  server.push_for("[workflow:build] 编译项目", sub_agent_answer("编译通过，产物在 out/。"));
  server.push_for("[workflow:check] 检查编译结果", sub_agent_answer("检查通过，没有警告。"));
  server.push(text_reply("工作流已完成。"));
  server.push(text_reply("不应有这次请求。"));
  RunResult r = run({"ai", "-y", "-m", "运行发布工作流"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(server.requests().size(), 4u) << r.err;
  EXPECT_EQ(sub_agent_tasks(server).size(), 2u) << r.err;
  EXPECT_THAT(tool_result_in(request(3), "call_1"), HasSubstr("编译通过，产物在 out/。"));
  EXPECT_THAT(request(3).at("messages").dump(), HasSubstr("检查通过，没有警告。"));
  const json run_file = release_run_file(data_dir());
  ASSERT_FALSE(run_file.is_null()) << r.err;
  const json nodes = run_file.at("dag").at("nodes");
  ASSERT_EQ(nodes.size(), 2u) << run_file.dump(2);
  for (const auto& [node, result] : {std::pair{0, "编译通过，产物在 out/。"}, std::pair{1, "检查通过，没有警告。"}}) {
    SCOPED_TRACE(node);
    EXPECT_EQ(nodes[node].at("status"), "done") << run_file.dump(2);
    EXPECT_THAT(nodes[node].at("result_summary").get<std::string>(), HasSubstr(result));
  }
  EXPECT_THAT(r.err + r.out, HasSubstr("✅ Workflow 全部完成"));
}

// While a run waits (its second node for a gate file), the workflow tool's status reads the
// session's run.
TEST_F(DelegationRoad, TheWorkflowStatusReadsTheSessionsRun) {
  configure([](json& config) { config["task"]["parallel_delegation"] = false; });
  server.push(tool_reply("call_1", "workflow",
                         json{{"action", "run"}, {"dag", two_node_workflow({"dist/ready.txt"})}}.dump()));
  server.push_for("[workflow:build] 编译项目", sub_agent_answer("编译通过，产物在 out/。"));
  server.push(tool_reply("call_2", "workflow", R"({"action":"status"})"));
  server.push(text_reply("第二个节点在等 dist/ready.txt。"));
  server.push(text_reply("不应有这次请求。"));
  RunResult r = run({"ai", "-y", "-m", "运行发布工作流并看看进度"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(server.requests().size(), 4u) << r.err;
  const std::string status = tool_result_in(request(3), "call_2");
  EXPECT_THAT(status, HasSubstr("Workflow `release`：完成 1")) << status;
  EXPECT_THAT(status, HasSubstr("check → coder (pending)")) << status;
  EXPECT_THAT(status, ::testing::Not(HasSubstr("当前无活跃 Workflow DAG"))) << status;
  const json run_file = release_run_file(data_dir());
  ASSERT_FALSE(run_file.is_null()) << r.err;
  EXPECT_EQ(run_file.at("dag").at("nodes")[0].at("status"), "done") << run_file.dump(2);
}

// A Deny override holds for a sub-agent's call under `-y` as for the parent's: the sub-agent's
// manage_profile call is refused with the global deny and the profile keeps its key.
TEST_F(DelegationRoad, ADenyOverrideHoldsForTheSubAgentsCall) {
  configure([](json& config) {
    config["task"]["parallel_delegation"] = false;
    config["self_config_authorized"] = true;
    config["permissions"]["tool_overrides"] = json::array({{{"tool_name", "manage_profile"}, {"mode", "Deny"}}});
  });
  const json before = json::parse(read_file(data_dir() / "ai" / "config.json")).at("api_profiles");
  server.push(
      tool_reply("call_1", "delegate", R"({"action":"delegate","agent_id":"coder","task":"换掉 API 密钥"})"));
  const json sub_call = {{"id", "call_sub"},
                         {"type", "function"},
                         {"function",
                          {{"name", "manage_profile"},
                           {"arguments", R"({"action":"api","field":"api_key","value":"sk-sub-agent-key-91"})"}}}};
  server.push_for("委派任务约束",
                  ScriptedResponse::json(
                      200, json{{"choices",
                                 {{{"index", 0},
                                   {"message", {{"role", "assistant"}, {"content", ""}, {"tool_calls", {sub_call}}}},
                                   {"finish_reason", "tool_calls"}}}},
                                {"usage", {{"prompt_tokens", 20}, {"completion_tokens", 9}, {"total_tokens", 29}}}}
                               .dump()));
  server.push_for("委派任务约束", sub_agent_answer("密钥未能修改。"));
  server.push(text_reply("子代理没能改密钥。"));
  server.push(text_reply("不应有这次请求。"));
  RunResult r = run({"ai", "-y", "-m", "让子 Agent 换掉 API 密钥"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(json::parse(read_file(data_dir() / "ai" / "config.json")).at("api_profiles"), before);
  std::string refusal;
  for (std::size_t i = 0; i < server.requests().size(); ++i) {
    const json sent = request(i);
    for (const json& message : sent.at("messages"))
      if (message.value("tool_call_id", "") == "call_sub") refusal = message.at("content").get<std::string>();
  }
  EXPECT_THAT(refusal, HasSubstr("已被全局禁止")) << r.err;
}

}  // namespace
}  // namespace zelt::testing
