// A person's chat pre-empts a background task run through the real `zelt-agent serve`: a
// low-priority, pre-emptible run-on-create task is waiting for its scripted model reply when an
// IDE chat sends a message; the run is told to stop at its next safe point, and once the chat's
// turn is over the task runs again and its prompt reaches the model a second time. A chat's shell
// call that finds a background run holding the workspace pre-empts that run too.
#include <poll.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/server/testing/ide_test_client.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using server::testing::IdeClient;
namespace scripted = http::testing;

constexpr const char* kPreemptTaskPrompt = "整理后台笔记的要点。";

class TaskPreemption : public Serve {
 protected:
  void SetUp() override {
    extra_env_ = {{"http_proxy", ""}, {"https_proxy", ""}, {"all_proxy", ""}, {"HTTP_PROXY", ""},
                  {"HTTPS_PROXY", ""}, {"ALL_PROXY", ""}, {"no_proxy", "127.0.0.1"}};
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    fs::create_directories(data_dir() / "project");
    configure_scripted_model(data_dir(), model.url("/v1"), "zh",
                             [&](json& config) { config["project_root"] = (data_dir() / "project").string(); });
    const json task = {{"id", "bg"},
                       {"name", "后台整理"},
                       {"agent_id", "assistant"},
                       {"prompt", kPreemptTaskPrompt},
                       {"interval_minutes", 60},
                       {"schedule", {{"kind", "interval"}, {"minutes", 60}}},
                       {"last_run_at", nullptr},
                       {"next_run_at", nullptr},
                       {"enabled", true},
                       {"run_on_create", true},
                       {"max_retries", 1},
                       {"priority", "low"},
                       {"preemptible", true}};
    std::ofstream(data_dir() / "ai" / "tasks.json") << json{{"tasks", {task}}}.dump(2);
  }
  // Checks `done` until it holds (about 30 s at most).
  static bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 1200; ++i) {
      if (done()) return true;
      ::poll(nullptr, 0, 25);
    }
    return done();
  }
  // How many model requests carried the task's prompt.
  std::size_t task_requests() const {
    std::size_t count = 0;
    for (const auto& request : model.requests())
      if (request.body.find(kPreemptTaskPrompt) != std::string::npos) ++count;
    return count;
  }
  std::vector<json> task_history() const {
    std::vector<json> lines;
    std::ifstream in(data_dir() / "ai" / "tasks" / "bg" / "history.jsonl");
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(json::parse(line, nullptr, false));
    return lines;
  }

  scripted::ScriptedHttpServer model;
};

TEST_F(TaskPreemption, AnIdeChatPreemptsTheLowPriorityRunWhichRunsAgainAfterTheTurn) {
  auto gate = std::make_shared<scripted::Gate>();
  scripted::ScriptedResponse held = scripted::text_reply("（被抢占前的回复）");
  held.before_head.push_back(scripted::WaitFor{gate});
  model.push(std::move(held));
  model.push(scripted::text_reply("你好，我在。"));
  model.push(scripted::text_reply("## 要点\n- 已整理。"));

  const std::uint16_t port = free_loopback_port();
  const std::string bind = "127.0.0.1:" + std::to_string(port);
  ASSERT_NO_FATAL_FAILURE(start({"--bind", bind}, "http://" + bind));
  ASSERT_TRUE(model.wait_for_requests(1, 30s)) << read_all(output_);
  ASSERT_EQ(task_requests(), 1u);

  IdeClient ide;
  ASSERT_EQ(ide.connect(port, "/v1/ide/connect?client=pad"), 101);
  ASSERT_EQ(ide.read()["type"], "session.ready");
  ide.send(R"({"type":"chat.user","id":"job-1","payload":{"message":"你好"}})");
  json frame;
  do {
    frame = ide.read();
  } while (!frame.is_null() && frame["type"] != "chat.done");
  ASSERT_FALSE(frame.is_null()) << "the chat ended without chat.done";

  const std::string log_path = (data_dir() / "logs" / "zelt-agent.log").string();
  EXPECT_NE(read_all(log_path).find("交互开始，自动抢占低优先级后台任务 bg（安全点取消）"), std::string::npos);
  // The held reply goes out now; the run stops at its next safe point and is recorded.
  gate->open();
  ASSERT_TRUE(eventually([&] { return !task_history().empty(); })) << read_all(output_);
  const json first = task_history().front();
  EXPECT_FALSE(first.value("success", true)) << first.dump(2);
  EXPECT_NE(first.dump().find("任务已取消"), std::string::npos) << first.dump(2);
  // Due again, the task runs a second time and its prompt reaches the model again.
  ASSERT_TRUE(eventually([&] { return task_requests() == 2 && task_history().size() == 2; }))
      << read_all(log_path);
  EXPECT_TRUE(task_history().back().value("success", false)) << task_history().back().dump(2);

  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
}

// A shell call of an IDE chat that finds the workspace held by a background run (of normal
// priority, so the turn's start leaves it alone) pre-empts that run: the run is cancelled, its
// command with it, and the chat's command runs in the workspace once the run has let go of it.
TEST_F(TaskPreemption, AnIdeShellCallPreemptsTheRunThatHoldsTheWorkspace) {
  configure_scripted_model(data_dir(), model.url("/v1"), "zh", [&](json& config) {
    config["project_root"] = (data_dir() / "project").string();
    config["permissions"]["system"]["shell"] = true;
    config["task"]["terminal"]["backend"] = "local";
    config["task"]["terminal"]["os_sandbox"] = "off";
  });
  json tasks = json::parse(read_all(data_dir() / "ai" / "tasks.json"));
  tasks["tasks"][0]["priority"] = "normal";
  tasks["tasks"][0]["run_policy"] = {{"auto_approve", "all"}};
  std::ofstream(data_dir() / "ai" / "tasks.json") << tasks.dump(2);
  const fs::path project = data_dir() / "project";
  model.push(scripted::tool_reply("call_bg", "run_shell_command", R"({"command":"touch bg-started && sleep 60"})"));
  model.push(scripted::tool_reply("call_ide", "run_shell_command", R"({"command":"echo ran > ide-ran"})"));
  model.push(scripted::text_reply("命令已运行。"));
  model.push(scripted::text_reply("## 要点\n- 已整理。"));

  const std::uint16_t port = free_loopback_port();
  const std::string bind = "127.0.0.1:" + std::to_string(port);
  ASSERT_NO_FATAL_FAILURE(start({"--bind", bind}, "http://" + bind));
  // The run's command holds the workspace once its marker exists.
  ASSERT_TRUE(eventually([&] { return fs::exists(project / "bg-started"); })) << read_all(output_);

  IdeClient ide;
  ASSERT_EQ(ide.connect(port, "/v1/ide/connect?client=pad"), 101);
  ASSERT_EQ(ide.read()["type"], "session.ready");
  // An IDE that runs no commands of its own: the server runs the chat's shell call.
  ide.send(json{{"type", "state.push"}, {"payload", server::testing::ide_state(project, {"tabs"})}}.dump());
  ide.send(R"({"type":"chat.user","id":"job-1","payload":{"message":"运行一个命令"}})");
  std::vector<json> frames;
  for (json frame = ide.read(); !frame.is_null(); frame = ide.read()) {
    frames.push_back(frame);
    if (frame["type"] == "tool.confirm_request")
      ide.send(json{{"type", "tool.confirm_response"}, {"id", frame["id"]}, {"payload", {{"approved", true}}}}.dump());
    if (frame["type"] == "chat.done") break;
  }
  ASSERT_FALSE(frames.empty());
  ASSERT_EQ(frames.back()["type"], "chat.done") << json(frames).dump();

  const std::string log_path = (data_dir() / "logs" / "zelt-agent.log").string();
  EXPECT_NE(read_all(log_path).find("交互写锁争用，自动抢占后台任务 bg（安全点取消）"), std::string::npos)
      << read_all(log_path);
  EXPECT_EQ(read_all(project / "ide-ran"), "ran\n");
  ASSERT_TRUE(eventually([&] { return !task_history().empty(); })) << read_all(output_);
  EXPECT_FALSE(task_history().front().value("success", true)) << task_history().front().dump(2);

  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
}

}  // namespace
}  // namespace zelt::testing
