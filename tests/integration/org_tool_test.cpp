// The organisation tool through the real zelt-agent binary against the scripted model, in a
// temporary project: the model initialises the software factory, files a work item with its test
// command, is refused done without test evidence, records a passing review and turns the
// organisation's routines into scheduled tasks and reads the status back; a session played by a non-coordinating role is
// refused the coordinator's action and writes nothing.
#include <filesystem>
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
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;

class OrgToolRun : public AgentTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), server.url("/v1"), "zh");
  }
  RunResult run(const std::vector<std::string>& args) {
    return run_program(agent_binary(), args, loopback_model_environment(data_dir()), project_.path());
  }
  void push_org_call(const std::string& call_id, const json& arguments) {
    server.push(tool_reply(call_id, "agent_org", arguments.dump()));
  }
  std::string tool_answer(std::size_t n, const std::string& call_id) {
    return tool_result_in(json::parse(server.requests().at(n).body), call_id);
  }
  fs::path org_folder() const { return project_.path() / ".zelt-agent/org/software-factory"; }
  std::vector<std::string> item_ids() const {
    std::vector<std::string> ids;
    if (!fs::exists(org_folder() / "state")) return ids;
    for (const auto& entry : fs::directory_iterator(org_folder() / "state"))
      if (entry.path().extension() == ".json") ids.push_back(entry.path().stem().string());
    return ids;
  }

  ScriptedHttpServer server;
  TempDir project_;
};

TEST_F(OrgToolRun, TheModelRunsAWorkItemThroughTheOrganisation) {
  push_org_call("c_init", {{"action", "init"}});
  push_org_call("c_brief", {{"action", "brief"},
                            {"title", "解析器"},
                            {"goal", "读入配置"},
                            {"role", "builder"},
                            {"test_command", "make check"}});
  server.push(text_reply("已建好。"));
  const RunResult first = run({"ai", "-y", "-m", "建一个软件工厂并派一个工作项"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(tool_answer(1, "c_init"),
            "✅ 已初始化： Agent Org `software-factory`（开发）· workspace=.zelt-agent/org/software-factory · roles=5");
  const auto ids = item_ids();
  ASSERT_EQ(ids.size(), 1u);
  const std::string id = ids.front();
  EXPECT_THAT(tool_answer(2, "c_brief"),
              HasSubstr("✅ 工作项 " + id + " 已创建：解析器 · role=builder → agent=developer · attempts=0/3 · "
                        "verification=tests · test=`make check` · brief=briefs/" + id + ".md"));
  EXPECT_THAT(read_file(org_folder() / "backlog.jsonl"), HasSubstr(id));

  push_org_call("c_done", {{"action", "update"}, {"id", id}, {"status", "done"}});
  push_org_call("c_review", {{"action", "review"}, {"id", id}, {"verdict", "pass"}, {"note", "看过了 src/a.cpp:1"}});
  push_org_call("c_sync", {{"action", "routine_sync"}});
  push_org_call("c_status", {{"action", "status"}});
  server.push(text_reply("完成。"));
  const RunResult second = run({"ai", "-y", "-m", "收尾"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_THAT(tool_answer(4, "c_done"), HasSubstr("缺少最近一次通过的测试证据"));
  EXPECT_EQ(tool_answer(5, "c_review"),
            "✅ 工作项 " + id + " 复审通过（reviewer）；可以 update(status=done)，但仍需满足测试/依赖门禁。");
  EXPECT_EQ(tool_answer(6, "c_sync"), "✅ org `software-factory` routines 已同步：新建 1、更新 0（共 1 条）。");
  // A reading action takes the plain road.
  EXPECT_THAT(tool_answer(7, "c_status"),
              HasSubstr("会话绑定: 无\n团队: software-factory (开发) · coordinator=firstmate"));
  EXPECT_THAT(tool_answer(7, "c_status"), HasSubstr("\n- " + id + " [planned] 解析器 · role=builder"));
  const json state = json::parse(read_file(org_folder() / "state" / (id + ".json")));
  EXPECT_EQ(state.at("status"), "planned");
  EXPECT_EQ(state.at("last_review_passed"), true);
  EXPECT_THAT(read_file(data_dir() / "ai" / "tasks.json"), HasSubstr("[software-factory] standup"));
}

TEST_F(OrgToolRun, ARoleThatDoesNotCoordinateIsRefusedTheBrief) {
  push_org_call("c_init", {{"action", "init"}});
  server.push(text_reply("好。"));
  ASSERT_EQ(run({"ai", "-y", "-m", "初始化"}).exit_code, 0);
  push_org_call("c_brief", {{"action", "brief"}, {"title", "越权"}, {"goal", "G"}});
  server.push(text_reply("被拒了。"));
  const RunResult scout = run({"ai", "--agent", "scout", "-y", "-m", "派个活"});
  ASSERT_EQ(scout.exit_code, 0) << scout.err;
  EXPECT_THAT(tool_answer(3, "c_brief"),
              HasSubstr("⛔ 团队动作 `brief` 仅 coordinator（firstmate）可执行；当前角色 `scout`"));
  EXPECT_TRUE(item_ids().empty());
}

// A call the session's team role may not make is refused before anyone is asked to approve it:
// the model reads the role's refusal, the terminal never asks, and nothing runs.
TEST_F(OrgToolRun, ARoleRefusalComesBeforeTheConfirmationQuestion) {
  push_org_call("c_init", {{"action", "init"}});
  server.push(text_reply("好。"));
  ASSERT_EQ(run({"ai", "-y", "-m", "初始化"}).exit_code, 0);
  json org = json::parse(read_file(org_folder() / "org.json"));
  bool found = false;
  for (json& role : org.at("roles"))
    if (role.value("id", "") == "builder") {
      role["tools"] = json::array({"read_file"});
      found = true;
    }
  ASSERT_TRUE(found) << org.dump();
  write_file(org_folder() / "org.json", org.dump(2));

  server.push(tool_reply("c_shell", "run_shell_command", R"({"command":"touch out.txt"})"));
  server.push(text_reply("做不了。"));
  const RunResult builder =
      run_program_with_input(agent_binary(), {"ai", "--org", "software-factory", "--agent", "developer", "-m", "建个文件"},
                             loopback_model_environment(data_dir()), project_.path(), "1\n");
  ASSERT_EQ(builder.exit_code, 0) << builder.err;
  ASSERT_EQ(server.requests().size(), 4u) << builder.err;
  EXPECT_THAT(tool_answer(3, "c_shell"), HasSubstr("⛔ 团队角色 `builder` 不允许工具 `run_shell_command`"));
  EXPECT_THAT(builder.err, ::testing::Not(HasSubstr("确认>"))) << builder.err;
  EXPECT_FALSE(fs::exists(project_.path() / "out.txt"));
}

}  // namespace
}  // namespace zelt::testing
