// A delegation in a git project through the real zelt-agent binary: the sub-agent works in a git
// worktree of its own, and when it ends its work is committed and merged back into the user's
// checkout, the worktree and its branch removed; for a member of a program organisation the work
// waits in the program's merge queue instead.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/teams/team_admin.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using http::testing::completion_reply;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;

class DelegationWorktreeRoad : public AgentTest {
 protected:
  RunResult run(const std::vector<std::string>& args) {
    return run_program(agent_binary(), args, loopback_model_environment(data_dir()), project_.path());
  }
  const fs::path& project() const { return project_.path(); }
  // A git project with one commit and the scripted model configured.
  void set_up_project() {
    test_git(project(), {"init", "-q", "-b", "main"});
    write_file(project() / "README.md", "项目\n");
    test_git(project(), {"add", "README.md"});
    test_git(project(), {"commit", "-q", "-m", "initial"});
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), server.url("/v1"), "zh", [](json& config) {
      config.at("api_profiles").at(0)["context_window_tokens"] = 200000;
      config["task"]["parallel_delegation"] = false;
    });
  }
  // The parent's delegation (its call "call_1"), the sub-agent writing notes.md and answering in
  // whole completions, then the parent's answer.
  void script_a_delegation_that_writes_notes(const std::string& tool, const json& arguments) {
    server.push(tool_reply("call_1", tool, arguments.dump()));
    const json write_call = {{"id", "call_w"},
                             {"type", "function"},
                             {"function", {{"name", "write_file"}, {"arguments", R"({"path":"notes.md","content":"# 笔记\n"})"}}}};
    server.push(ScriptedResponse::json(
        200, json{{"choices",
                   {{{"index", 0},
                     {"message", {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", {write_call}}}},
                     {"finish_reason", "tool_calls"}}}}}
                 .dump()));
    server.push(completion_reply("已写好 notes.md。"));
    server.push(text_reply("子代理已完成笔记。"));
    server.push(text_reply("汇总：笔记已写好。"));
  }
  // The content of the tool message answering "call_1" in the parent's later requests.
  std::string parent_tool_result() {
    std::string result;
    for (std::size_t i = 2; i < server.requests().size(); ++i) {
      const json body = json::parse(server.requests().at(i).body);
      for (const auto& message : body.at("messages"))
        if (message.value("tool_call_id", "") == "call_1") result = message.at("content").get<std::string>();
    }
    return result;
  }
  ScriptedHttpServer server;

 private:
  TempDir project_;
};

TEST_F(DelegationWorktreeRoad, TheSubAgentsFileIsMergedBackAndTheWorktreeRemoved) {
  set_up_project();
  script_a_delegation_that_writes_notes(
      "delegate", json{{"action", "delegate"}, {"agent_id", "developer"}, {"task", "写一份 notes.md 笔记"}});

  RunResult r = run({"ai", "-y", "-m", "让 developer 写一份笔记"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(server.requests().size(), 4u) << r.err;
  const fs::path worktree = project() / ".zelt-agent" / "worktrees" / "developer";
  // The sub-agent's brief names its worktree folder.
  EXPECT_THAT(server.requests().at(1).body, HasSubstr(worktree.string()));
  // Merged back: the file is in the user's checkout, committed by the agent.
  EXPECT_EQ(read_file(project() / "notes.md"), "# 笔记\n");
  EXPECT_THAT(test_git(project(), {"log", "--format=%s"}), HasSubstr("zelt-agent: 委派 developer 工作区变更"));
  EXPECT_FALSE(fs::exists(worktree));
  EXPECT_EQ(test_git(project(), {"branch", "--list", "zelt-agent/*"}), "");
  // The agent's change log stays out of the user's history; the main checkout's log records the
  // merged write.
  EXPECT_EQ(test_git(project(), {"show", "--name-only", "--format=", "HEAD"}), "notes.md");
  EXPECT_EQ(test_git(project(), {"ls-files", ".zelt-agent"}), "");
  EXPECT_THAT(read_file(project() / ".zelt-agent" / "changes.jsonl"), HasSubstr(R"("path":"notes.md")"));
  // The parent's tool result says so.
  EXPECT_THAT(parent_tool_result(), HasSubstr("已将委派分支 `zelt-agent/delegation-developer` 合并到主工作区。"));
}

TEST_F(DelegationWorktreeRoad, AProgramMembersFileWaitsInTheMergeQueue) {
  set_up_project();
  // Team t1's builder (the preset's role: a worktree per task) and the program over t1.
  ASSERT_TRUE(agent_org::create_team(
      project(), {.id = "t1", .template_name = "software-factory", .members = {{"builder", "", "developer"}}}));
  ASSERT_TRUE(agent_org::create_team(project(), {.id = "p",
                                                 .members = {{"lead", "", "firstmate"}},
                                                 .kind = agent_org::OrgKind::Program,
                                                 .teams = {"t1"}}));
  script_a_delegation_that_writes_notes("delegate_to_agent",
                                        json{{"agent_id", "t1/builder"}, {"task", "写一份 notes.md 笔记"}});

  RunResult r = run({"ai", "--org", "p", "-y", "-m", "让 t1 的 builder 写一份笔记"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(server.requests().size(), 4u) << r.err;
  // One pending entry, keyed by the team and the role's agent; the file waits in its worktree.
  const json queue = json::parse(read_file(project() / ".zelt-agent/org/p/merge_queue.json"));
  ASSERT_EQ(queue.size(), 1u) << queue.dump(2);
  const json& entry = queue.at(0);
  EXPECT_EQ(entry.at("status"), "pending");
  EXPECT_EQ(entry.at("agent_id"), "developer");
  EXPECT_EQ(entry.at("team_id"), "t1");
  EXPECT_EQ(entry.at("worktree_key"), "t1__developer");
  EXPECT_EQ(entry.at("task"), "写一份 notes.md 笔记");
  EXPECT_FALSE(fs::exists(project() / "notes.md"));
  EXPECT_EQ(read_file(project() / ".zelt-agent/worktrees/t1__developer/notes.md"), "# 笔记\n");
  // The parent's tool result names the action that merges it.
  const std::string id = entry.at("id").get<std::string>();
  const std::string result = parent_tool_result();
  EXPECT_THAT(result, HasSubstr("已入队 `" + id + "`（team=t1）"));
  EXPECT_THAT(result, HasSubstr("`agent_org(action=merge_apply, org_id=p, merge_id=" + id + ")`"));
}

}  // namespace
}  // namespace zelt::testing
