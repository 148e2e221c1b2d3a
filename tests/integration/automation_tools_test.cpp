// Scheduled workflows and tasks through the real zelt-agent binary: a model's automation_list and
// automation_status calls answered from the workflow folder and the task store, a task the model
// schedules and then pauses with the automation tool, a workflow the model drafts with the
// workflow tool and the tool's listing of the workflow folder, and a serving
// process that notices a workflow file copied into its folder and gives it its scheduled task.
#include <poll.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kBuildWorkflow =
    "id: build\nnodes:\n  - id: compile\n    agent_id: developer\n    task: 编译\n"
    "schedule:\n  cron: \"0 9 * * *\"\n";

void put_build_workflow(const fs::path& data_dir) {
  fs::create_directories(data_dir / "ai" / "workflows");
  std::ofstream(data_dir / "ai" / "workflows" / "build.yaml") << kBuildWorkflow;
}

// A configured agent whose model is the scripted server; `ask` runs one `ai -y -m` turn.
class AutomationToolsRoad : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    ASSERT_EQ(run_program(agent_binary(), {"config", "init"}, loopback_model_environment(data_dir()), project.path())
                  .exit_code,
              0);
    configure_scripted_model(data_dir(), server.url("/v1"), "zh", {});
  }
  RunResult ask(const std::string& message) {
    return run_program(agent_binary(), {"ai", "-y", "-m", message}, loopback_model_environment(data_dir()),
                       project.path());
  }

  ScriptedHttpServer server;
  TempDir project;
};

TEST_F(AutomationToolsRoad, TheModelListsAutomationsAndAsksForAWorkflowsStatus) {
  put_build_workflow(data_dir());
  server.push(tool_reply("call_list", "automation_list", "{}"));
  server.push(tool_reply("call_status", "automation_status", R"({"workflow_id":"build"})"));
  server.push(text_reply("build 每天 9 点运行。"));

  const RunResult r = ask("我有哪些自动化？");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(server.requests().size(), 3u) << r.err;
  const std::string list = tool_result_in(json::parse(server.requests().at(1).body), "call_list");
  EXPECT_THAT(list, HasSubstr("  - [workflow] id=wf-schedule-build «Workflow: build» Cron 0 0 9 * * *")) << list;
  EXPECT_THAT(list, HasSubstr("磁盘工作流调度（YAML schedule 字段）：\n  - workflow `build` cron=0 9 * * * enabled=true"));
  const json last = json::parse(server.requests().at(2).body);
  EXPECT_EQ(tool_result_in(last, "call_list"), list);
  const std::string status = tool_result_in(last, "call_status");
  EXPECT_THAT(status, HasSubstr("id: wf-schedule-build\n名称: Workflow: build\n类型: workflow\nAgent: developer\n")) << status;
  EXPECT_THAT(status, HasSubstr("来源: workflow_schedule\n")) << status;
  EXPECT_THAT(r.out, HasSubstr("build 每天 9 点运行。"));
}

TEST_F(AutomationToolsRoad, TheModelSchedulesADailyTaskAndThenPausesIt) {
  server.push(tool_reply("call_schedule", "automation",
                         R"({"action":"schedule","name":"笔记总结","prompt":"总结 notes.txt","daily_hour":9})"));
  server.push(text_reply("已创建。"));
  const std::time_t before = std::time(nullptr);
  const RunResult first = ask("每天 9 点总结 notes.txt");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_EQ(server.requests().size(), 2u) << first.err;
  const std::string created = tool_result_in(json::parse(server.requests().at(1).body), "call_schedule");
  EXPECT_THAT(created, HasSubstr("✅ 定时任务已创建 (id: ")) << created;
  EXPECT_THAT(created, HasSubstr("调度: Daily { hour: 9, minute: 0, timezone: None }\n时区: 服务器本地时区\n"));

  const json stored = json::parse(read_all(data_dir() / "ai" / "tasks.json"));
  ASSERT_EQ(stored.at("tasks").size(), 1u);
  const json task = stored.at("tasks").at(0);
  EXPECT_EQ(task.at("name"), "笔记总结");
  EXPECT_EQ(task.at("enabled"), true);
  // The next run is the next 09:00 of the server's zone.
  std::tm nine = *std::localtime(&before);
  nine.tm_hour = 9;
  nine.tm_min = 0;
  nine.tm_sec = 0;
  nine.tm_isdst = -1;
  std::time_t next = std::mktime(&nine);
  if (next <= before) {
    ++nine.tm_mday;
    nine.tm_isdst = -1;
    next = std::mktime(&nine);
  }
  EXPECT_EQ(task.at("next_run_at").get<std::int64_t>(), next) << task.dump(2);

  const std::string id = task.at("id").get<std::string>();
  server.push(tool_reply("call_pause", "automation",
                         json{{"action", "manage"}, {"sub_action", "pause"}, {"task_id", id}}.dump()));
  server.push(text_reply("已暂停。"));
  const RunResult second = ask("暂停那个总结任务");
  ASSERT_EQ(second.exit_code, 0) << second.err;
  ASSERT_EQ(server.requests().size(), 4u) << second.err;
  EXPECT_THAT(tool_result_in(json::parse(server.requests().at(3).body), "call_pause"),
              HasSubstr("⏸ 已暂停定时任务「笔记总结」(" + id + ")"));
  EXPECT_EQ(json::parse(read_all(data_dir() / "ai" / "tasks.json")).at("tasks").at(0).at("paused"), true);
}

TEST_F(AutomationToolsRoad, TheModelDraftsAWorkflow) {
  const json workflow = {{"id", "nightly"},
                         {"description", "每晚构建"},
                         {"nodes", {{{"id", "build"}, {"agent_id", "developer"}, {"task", "编译并运行测试"}}}}};
  server.push(tool_reply("call_draft", "workflow", json{{"action", "draft"}, {"json", workflow}}.dump()));
  server.push(text_reply("草稿已提交。"));
  const RunResult r = ask("起草一个每晚构建的工作流");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(server.requests().size(), 2u) << r.err;
  const std::string reply = tool_result_in(json::parse(server.requests().at(1).body), "call_draft");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(reply, match, std::regex("^✅ 自动化草稿已创建 \\(id: ([0-9a-f-]{36})\\)\n"))) << reply;
  EXPECT_THAT(reply, HasSubstr("\n类型: Workflow\n校验: 0 error / 0 warning\n"));

  const fs::path file = data_dir() / "ai" / "automation-drafts" / (match[1].str() + ".json");
  ASSERT_TRUE(fs::is_regular_file(file)) << reply;
  const json draft = json::parse(read_all(file));
  EXPECT_EQ(draft.at("kind"), "workflow");
  EXPECT_EQ(draft.at("status"), "draft");
  EXPECT_EQ(draft.at("title"), "每晚构建");
  EXPECT_FALSE(fs::exists(data_dir() / "ai" / "workflows"));
  EXPECT_THAT(read_all(data_dir() / "ai" / "exec_audit.jsonl"), HasSubstr("\"kind\":\"automation_draft_create\""));
}

TEST_F(AutomationToolsRoad, TheModelListsTheStoredWorkflows) {
  server.push(tool_reply("call_list", "workflow", R"({"action":"list"})"));
  server.push(text_reply("还没有工作流。"));
  const RunResult empty = ask("有哪些工作流？");
  ASSERT_EQ(empty.exit_code, 0) << empty.err;
  ASSERT_EQ(server.requests().size(), 2u) << empty.err;
  EXPECT_EQ(tool_result_in(json::parse(server.requests().at(1).body), "call_list"),
            "暂无磁盘工作流。请在 " + (data_dir() / "ai" / "workflows").string() + " 添加 <id>.yaml");

  fs::create_directories(data_dir() / "ai" / "workflows");
  std::ofstream(data_dir() / "ai" / "workflows" / "release.yaml")
      << "id: release\ndescription: 发布\nnodes:\n  - id: a\n    agent_id: developer\n    task: 打包\n"
         "  - id: b\n    agent_id: developer\n    task: 上传\n    depends_on: [a]\n";
  server.push(tool_reply("call_list", "workflow", R"({"action":"list"})"));
  server.push(text_reply("有一个。"));
  const RunResult listed = ask("现在呢？");
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  ASSERT_EQ(server.requests().size(), 4u) << listed.err;
  EXPECT_THAT(tool_result_in(json::parse(server.requests().at(3).body), "call_list"),
              StartsWith("磁盘工作流：\n  - release  发布  (2 节点)"));
}

class ServeWorkflowWatcher : public Serve {
 protected:
  std::string log_text() const { return read_all(data_dir() / "logs" / "zelt-agent.log"); }
  // Another process can only be observed: checks `done` until it holds (about 20 s at most).
  static bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 800; ++i) {
      if (done()) return true;
      ::poll(nullptr, 0, 25);
    }
    return done();
  }
};

TEST_F(ServeWorkflowWatcher, AWorkflowCopiedIntoTheFolderGetsItsScheduledTask) {
  const RunResult on = run({"config", "set", "enabled", "true"});
  ASSERT_EQ(on.exit_code, 0) << on.err;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NO_FATAL_FAILURE(
      start({"--bind", "127.0.0.1:" + std::to_string(port)}, "http://127.0.0.1:" + std::to_string(port)));
  ASSERT_TRUE(eventually([&] { return log_text().find("正在监听 workflows: ") != std::string::npos; }))
      << read_all(output_);

  // The scheduler's periodic sync ran at its first poll and waits a minute now: what follows is
  // the watcher's doing.
  put_build_workflow(data_dir());
  json build;
  ASSERT_TRUE(eventually([&] {
    const json stored = json::parse(read_all(data_dir() / "ai" / "tasks.json"), nullptr, false);
    if (!stored.is_object()) return false;
    for (const auto& task : stored.value("tasks", json::array()))
      if (task.value("id", "") == "wf-schedule-build") build = task;
    return build.is_object();
  })) << read_all(output_);
  EXPECT_EQ(build.at("name"), "Workflow: build");
  EXPECT_EQ(build.at("workflow_id"), "build");
  EXPECT_EQ(build.at("enabled"), true);
  EXPECT_TRUE(eventually([&] { return log_text().find("workflows 变更 → 已同步调度") != std::string::npos; }));

  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
}

}  // namespace
}  // namespace zelt::testing
