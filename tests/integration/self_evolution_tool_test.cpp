// The agent driving self-evolution through the `self_evolution` tool of the real zelt-agent
// binary: the scripted model calls the tool under `ai -y -m` (one run per step, each naming the id
// the test read from the store), and the test reads the request that carries the tool's answer,
// the configuration file, the store and the project's git repository after each run.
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
using ::testing::StartsWith;

constexpr const char* kContextFile = "ai-core/memory/context/strategy.txt";

class SelfEvolutionToolRoad : public AgentTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    test_git(project_.path(), {"init", "-q", "-b", "main"});
    write_file(project_.path() / kContextFile, "recent turns\nkeep 4\nsummary last\n");
    test_git(project_.path(), {"add", "-A"});
    test_git(project_.path(), {"commit", "-q", "-m", "first"});
    configure(true, true);
  }
  void configure(bool authorized, bool auto_promote_config) {
    configure_scripted_model(data_dir(), server.url("/v1"), "zh", [&](json& config) {
      config["self_config_authorized"] = authorized;
      // The tool is of the extended tier: the user's setting offers it.
      config["max_tier"] = "Extended";
      config["project_root"] = project_.path().string();
      config["memory"]["keep_recent_turns"] = 10;
      config["self_evolution"]["enabled"] = true;
      config["self_evolution"]["auto_promote_config"] = auto_promote_config;
      config["self_evolution"]["gate"]["level"] = "l0";
      config["self_evolution"]["gate"]["l2_token_budget"] = 0;
    });
  }

  RunResult run(const std::vector<std::string>& args) {
    return run_program(agent_binary(), args, loopback_model_environment(data_dir()), project_.path());
  }
  // One run in which the model calls the tool with `arguments` and then answers: the tool's answer
  // as the second request carries it. Both requests offer the tool.
  std::string call(const json& arguments) {
    const auto before = server.requests().size();
    server.push(tool_reply("call_se", "self_evolution", arguments.dump()));
    server.push(text_reply("好"));
    RunResult r = run({"ai", "-y", "-m", "看看自进化"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto requests = server.requests();
    if (requests.size() != before + 2) return "(no second request)";
    for (std::size_t i = before; i < requests.size(); ++i) {
      bool offered = false;
      for (const json& tool : json::parse(requests[i].body).value("tools", json::array()))
        offered = offered || tool.at("function").at("name") == "self_evolution";
      EXPECT_TRUE(offered) << "request " << i << " offers self_evolution";
    }
    return tool_result_in(json::parse(requests[before + 1].body), "call_se");
  }

  fs::path store() const { return data_dir() / "ai" / "self_evolution"; }
  json stored_config() const { return json::parse(read_file(data_dir() / "ai" / "config.json")); }
  // The one file of `folder` in the store with the extension, as JSON.
  json only_record(const std::string& folder, const std::string& extension = ".json") const {
    std::vector<fs::path> found;
    if (fs::exists(store() / folder))
      for (const auto& entry : fs::directory_iterator(store() / folder))
        if (entry.path().extension() == extension) found.push_back(entry.path());
    EXPECT_EQ(found.size(), 1u) << folder;
    return found.empty() ? json() : json::parse(read_file(found.front()));
  }

  ScriptedHttpServer server;
  TempDir project_;
};

TEST_F(SelfEvolutionToolRoad, StatusAndListOfAnEmptyStore) {
  EXPECT_EQ(call({{"action", "status"}}), "自进化: 已启用 | gate=L0 | 候选 0 / 已转正 0 / 已拒绝 0 / 已回滚 0 | 最新 无");
  EXPECT_EQ(call({{"action", "list"}}), "暂无自进化候选。");
  EXPECT_EQ(call({{"action", "proposals"}}), "暂无代码提案。");
}

TEST_F(SelfEvolutionToolRoad, ProposedConfigEditsArePromotedAndRolledBack) {
  const json before = stored_config();
  const int top_k = before["memory"]["search_top_k"].get<int>();
  const std::string proposed =
      call({{"action", "propose"},
            {"hypothesis", "少留几轮、多找几条"},
            {"edits", {{{"field", "memory.keep_recent_turns"}, {"value", 6}},
                       {{"field", "memory.search_top_k"}, {"value", top_k + 3}}}}});
  const json candidate = only_record("candidates");
  const std::string id = candidate["id"];
  EXPECT_EQ(proposed, "✅ 候选 " + id + " 已转正");
  EXPECT_EQ(candidate["status"], "promoted");
  EXPECT_EQ(stored_config()["memory"]["keep_recent_turns"], json(6));
  EXPECT_EQ(stored_config()["memory"]["search_top_k"], json(top_k + 3));

  EXPECT_EQ(call({{"action", "rollback"}, {"id", id}}), "✅ 候选 " + id + " 已回滚");
  EXPECT_EQ(stored_config()["memory"], before["memory"]);
  EXPECT_EQ(only_record("candidates")["status"], "rolled_back");
  EXPECT_THAT(call({{"action", "list"}}), HasSubstr(id + " | RolledBack | MultiEdit |  | multi | gate l0 "));
}

// The level-2 gate is refused without a token budget: the run's only model requests are the
// turn's two. Then the user rejects the candidate.
TEST_F(SelfEvolutionToolRoad, AWaitingCandidateIsRejected) {
  configure(true, false);
  const std::string proposed =
      call({{"action", "propose"},
            {"edits", {{{"field", "memory.keep_recent_turns"}, {"value", 6}}, {{"field", "memory.search_top_k"}, {"value", 3}}}}});
  const std::string id = only_record("candidates")["id"];
  EXPECT_THAT(proposed, StartsWith("📝 多编辑候选 " + id + " 已通过 "));
  EXPECT_EQ(stored_config()["memory"]["keep_recent_turns"], json(10));
  EXPECT_THAT(call({{"action", "l2"}, {"id", id}}),
              HasSubstr("L2 token 预算未配置（self_evolution.gate.l2_token_budget = 0）；先设预算再跑"));
  EXPECT_EQ(only_record("candidates")["l2"], json(nullptr));
  EXPECT_EQ(call({{"action", "reject"}, {"id", id}}), "🗑 候选 " + id + " 已拒绝");
  EXPECT_EQ(only_record("candidates")["status"], "rejected");
  EXPECT_EQ(stored_config()["memory"]["keep_recent_turns"], json(10));
}

TEST_F(SelfEvolutionToolRoad, ACodeProposalIsTriedInItsWorktreeAndRecorded) {
  const std::string patch = std::string("diff --git a/") + kContextFile + " b/" + kContextFile + "\n--- a/" +
                            kContextFile + "\n+++ b/" + kContextFile +
                            "\n@@ -1,3 +1,3 @@\n recent turns\n-keep 4\n+keep 6\n summary last\n";
  const std::string proposed = call({{"action", "propose_code"}, {"title", "多留两轮"}, {"patch", patch}});
  const json record = only_record("proposals");
  const std::string id = record["id"];
  const std::string head = test_git(project_.path(), {"rev-parse", "HEAD"});
  EXPECT_EQ(proposed, "📝 已登记代码提案 " + id +
                          "（1 个文件；补丁已落盘，未应用、未执行）。人工在沙箱跑 check-evals/抽样 L3/heldout 后再决定是否合并。");
  EXPECT_EQ(read_file(store() / "proposals" / (id + ".patch")), patch);
  EXPECT_EQ(record["actor"], "ai");
  EXPECT_EQ(record["base_commit"], head);
  EXPECT_EQ(record["files"], json::array({kContextFile}));

  const fs::path worktree = project_.path() / ".zelt-agent" / "p2-worktrees" / id;
  EXPECT_THAT(call({{"action", "proposal_worktree"}, {"id", id}}),
              StartsWith("已创建候选工作树 " + worktree.string() + "（分支 p2/" + id + "）。"));
  EXPECT_EQ(read_file(worktree / kContextFile), "recent turns\nkeep 6\nsummary last\n");
  EXPECT_EQ(test_git(worktree, {"rev-parse", "--abbrev-ref", "HEAD"}), "p2/" + id);
  EXPECT_EQ(read_file(project_.path() / kContextFile), "recent turns\nkeep 4\nsummary last\n");
  EXPECT_EQ(test_git(project_.path(), {"status", "--porcelain", "--untracked-files=no"}), "");
  EXPECT_EQ(test_git(project_.path(), {"rev-parse", "HEAD"}), head);

  EXPECT_EQ(call({{"action", "record_ci"}, {"id", id}, {"command", "make test"}, {"exit_code", 0}, {"log", "ok"}}),
            "已记录 CI 证据：make test（exit=0，通过）。应用本身未执行该命令。");
  EXPECT_EQ(call({{"action", "record_merge"}, {"id", id}, {"commit", head}, {"note", "合并了"}}),
            "已记录合并：" + head + "（未应用、未执行任何代码；合并本身由人完成）");
  const json merged = only_record("proposals");
  EXPECT_EQ(merged["status"], "merged");
  EXPECT_EQ(merged["merged_commit"], head);
  EXPECT_EQ(merged["ci"]["log_tail"], "ok");
  EXPECT_THAT(call({{"action", "proposal_show"}, {"id", id}}),
              StartsWith("提案 " + id + " | merged | 多留两轮\n\n文件：" + kContextFile + "\nbase: " + head + "\nbranch: p2/" +
                         id + "\nworktree: " + worktree.string() + "\nCI: make test (exit=0, 通过) at "));
}

TEST_F(SelfEvolutionToolRoad, WithoutAuthorisationEveryWriteActionIsRefused) {
  configure(false, true);
  const std::string before = read_file(data_dir() / "ai" / "config.json");
  for (const char* action : {"propose", "propose_code", "promote", "reject", "rollback", "review_proposal",
                             "proposal_worktree", "proposal_worktree_remove", "record_ci", "record_merge", "l2"}) {
    SCOPED_TRACE(action);
    EXPECT_THAT(call({{"action", action}, {"id", "20260101-000000-000000000000"}, {"exit_code", 0}}),
                HasSubstr("自配置未授权。请在设置 → 权限中开启「允许 AI 修改自身配置」。"));
  }
  EXPECT_EQ(read_file(data_dir() / "ai" / "config.json"), before);
  EXPECT_FALSE(fs::exists(store() / "proposals"));
  EXPECT_FALSE(fs::exists(store() / "journal.jsonl"));
}

}  // namespace
}  // namespace zelt::testing
