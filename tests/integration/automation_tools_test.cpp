// Scheduled workflows through the real zelt-agent binary: a model's automation_list and
// automation_status calls answered from the workflow folder and the task store, and a serving
// process that notices a workflow file copied into its folder and gives it its scheduled task.
#include <poll.h>

#include <ctime>
#include <fstream>
#include <functional>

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

constexpr const char* kBuildWorkflow =
    "id: build\nnodes:\n  - id: compile\n    agent_id: developer\n    task: 编译\n"
    "schedule:\n  cron: \"0 9 * * *\"\n";

void put_build_workflow(const fs::path& data_dir) {
  fs::create_directories(data_dir / "ai" / "workflows");
  std::ofstream(data_dir / "ai" / "workflows" / "build.yaml") << kBuildWorkflow;
}

// The tool result the request `body` carries for the call `call_id`.
std::string automation_tool_result(const json& body, const std::string& call_id) {
  for (const auto& message : body.at("messages"))
    if (message.value("tool_call_id", "") == call_id) return message.at("content").get<std::string>();
  return {};
}

class AutomationToolsRoad : public AgentTest {};

TEST_F(AutomationToolsRoad, TheModelListsAutomationsAndAsksForAWorkflowsStatus) {
  ScriptedHttpServer server;
  TempDir project;
  ASSERT_EQ(run_program(agent_binary(), {"config", "init"}, loopback_model_environment(data_dir()), project.path())
                .exit_code,
            0);
  configure_scripted_model(data_dir(), server.url("/v1"), "zh", {});
  put_build_workflow(data_dir());
  server.push(tool_reply("call_list", "automation_list", "{}"));
  server.push(tool_reply("call_status", "automation_status", R"({"workflow_id":"build"})"));
  server.push(text_reply("build 每天 9 点运行。"));

  const RunResult r = run_program(agent_binary(), {"ai", "-y", "-m", "我有哪些自动化？"},
                                  loopback_model_environment(data_dir()), project.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(server.requests().size(), 3u) << r.err;
  const std::string list = automation_tool_result(json::parse(server.requests().at(1).body), "call_list");
  EXPECT_THAT(list, HasSubstr("  - [workflow] id=wf-schedule-build «Workflow: build» Cron 0 0 9 * * *")) << list;
  EXPECT_THAT(list, HasSubstr("磁盘工作流调度（YAML schedule 字段）：\n  - workflow `build` cron=0 9 * * * enabled=true"));
  const json last = json::parse(server.requests().at(2).body);
  EXPECT_EQ(automation_tool_result(last, "call_list"), list);
  const std::string status = automation_tool_result(last, "call_status");
  EXPECT_THAT(status, HasSubstr("id: wf-schedule-build\n名称: Workflow: build\n类型: workflow\nAgent: developer\n")) << status;
  EXPECT_THAT(status, HasSubstr("来源: workflow_schedule\n")) << status;
  EXPECT_THAT(r.out, HasSubstr("build 每天 9 点运行。"));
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
  const std::uint16_t port = free_port();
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
