#include "ai/agent_org/org_presets.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/agent_org/org_checks.hpp"
#include "ai/agent_org/org_validation.hpp"

namespace zelt::agent_org {
namespace {

using Names = std::vector<std::string>;

TEST(OrgPresets, ThreePresetsInOrderEachValid) {
  const auto catalog = org_preset_catalog();
  ASSERT_EQ(catalog.size(), 3u);
  const struct {
    const char* id;
    const char* name;
    const char* coordinator;
    std::size_t roles;
    std::size_t routines;
    bool trades;
  } expected[] = {{"software-factory", "开发", "firstmate", 5, 1, false},
                  {"research-desk", "调研", "desk-lead", 7, 2, false},
                  {"trading-desk", "量化", "desk-lead", 7, 2, true}};
  for (std::size_t i = 0; i < 3; ++i) {
    const OrgDefinition& p = catalog[i];
    SCOPED_TRACE(p.id);
    EXPECT_EQ(p.id, expected[i].id);
    EXPECT_EQ(p.name, expected[i].name);
    EXPECT_EQ(p.coordinator, expected[i].coordinator);
    EXPECT_EQ(p.roles.size(), expected[i].roles);
    EXPECT_EQ(p.routines.size(), expected[i].routines);
    EXPECT_EQ(validate_org_definition(p), std::nullopt);
    EXPECT_EQ(p.workspace, ".zelt-agent/org/" + p.id);
    EXPECT_EQ(p.version, 1u);
    EXPECT_EQ(p.kind, OrgKind::Team);
    EXPECT_EQ(p.approval, OrgApproval{});
    EXPECT_TRUE(p.teams.empty() && p.allowed_channel_kinds.empty() && p.secondmates.empty());
    EXPECT_EQ(p.trading.has_value(), expected[i].trades);
    EXPECT_EQ(p.budget.has_value(), expected[i].trades);
    // One channel "floor" with every role, in order, and no chat bound.
    ASSERT_EQ(p.channels.size(), 1u);
    Names ids;
    for (const auto& role : p.roles) {
      ids.push_back(role.id);
      SCOPED_TRACE(role.id);
      EXPECT_EQ(role.reports_to, role.id == p.coordinator ? std::nullopt : std::optional<std::string>(p.coordinator));
      EXPECT_EQ(std::set<std::string>(role.tools.begin(), role.tools.end()).size(), role.tools.size());
      EXPECT_EQ(role.worktree.has_value(), p.id == "software-factory" && role.id == "builder");
      EXPECT_FALSE(role.instructions.empty());
    }
    OrgChannel floor;
    floor.id = "floor";
    floor.members = ids;
    EXPECT_EQ(p.channels[0], floor);
  }
  EXPECT_EQ(catalog[0].roles[2].worktree, "per_task");
  EXPECT_EQ(count_execution_roles(catalog[2].roles), 1u);
  EXPECT_EQ(catalog[2].roles[6].id, "paper-executor");
  EXPECT_EQ(*catalog[2].budget, (OrgBudget{.max_tokens = 1000000, .max_cost_usd = 2.0, .enforce = true}));
  EXPECT_EQ(*catalog[2].trading, (TradingPolicy{"paper", false, 10000.0, true}));

  // Every call builds its own values.
  auto changed = org_preset_catalog();
  changed[0].roles.clear();
  EXPECT_EQ(org_preset_catalog(), catalog);
}

TEST(OrgPresets, RolesToolsAndRoutinesAsTabled) {
  const auto catalog = org_preset_catalog();
  const struct {
    std::size_t preset;
    const char* role;
    const char* agent;
    Names capabilities;
    Names skills;
    const char* memory_scope;
    Names tools;
  } rows[] = {
      {0, "firstmate", "firstmate", {"read", "plan", "delegate", "report"}, {}, "org",
       {"agent_org", "update_workflow", "delegate_to_agent", "ask_user", "read_file", "search", "read_files_batch",
        "web_search", "fetch_url"}},
      {0, "scout", "scout", {"read", "report"}, {"deep-research"}, "org",
       {"read_file", "search", "read_files_batch", "web_search", "fetch_url", "list_directory"}},
      {0, "builder", "developer", {"read", "write", "execute"}, {}, "role",
       {"read_file", "search", "write_file", "get_diagnostics", "run_project_tests", "run_shell_command", "git",
        "agent_org", "read_files_batch", "list_directory", "web_search", "fetch_url", "bg_shell"}},
      {0, "reviewer", "reviewer", {"read", "review"}, {"code-review"}, "role",
       {"read_file", "search", "get_diagnostics", "run_project_tests", "run_shell_command", "git", "agent_org",
        "read_files_batch", "list_directory", "web_search", "fetch_url"}},
      {0, "ops", "ops", {"read", "execute"}, {}, "role",
       {"run_shell_command", "bg_shell", "read_file", "search", "write_file", "run_project_tests", "get_diagnostics",
        "read_files_batch", "list_directory", "fetch_url"}},
      {1, "desk-lead", "firstmate", {"read", "plan", "delegate", "report"}, {"deep-research"}, "org",
       {"agent_org", "update_workflow", "delegate_to_agent", "ask_user", "read_file", "search", "web_search",
        "fetch_url", "read_files_batch", "list_directory"}},
      {1, "market-analyst", "market-analyst", {"read", "report"}, {"deep-research"}, "org",
       {"read_file", "search", "web_search", "fetch_url", "write_file", "agent_org", "read_files_batch",
        "list_directory", "update_workflow"}},
      {1, "research-analyst", "research-analyst", {"read", "report"}, {"deep-research"}, "org",
       {"read_file", "search", "read_files_batch", "web_search", "fetch_url", "write_file", "agent_org",
        "list_directory", "update_workflow"}},
      {1, "strategist", "strategist", {"read", "report", "execute"}, {"quantstats", "deep-research"}, "role",
       {"read_file", "search", "write_file", "run_shell_command", "agent_org", "web_search", "fetch_url",
        "read_files_batch", "list_directory", "run_project_tests"}},
      {1, "risk", "risk", {"read", "review"}, {"risk-assessment"}, "role",
       {"read_file", "search", "agent_org", "read_files_batch", "list_directory", "web_search", "fetch_url"}},
      {1, "reviewer", "reviewer", {"read", "review"}, {"code-review"}, "role",
       {"read_file", "search", "agent_org", "read_files_batch", "list_directory", "web_search", "fetch_url"}},
      {1, "ops", "ops", {"read", "execute"}, {}, "role",
       {"run_shell_command", "bg_shell", "read_file", "search", "write_file", "run_project_tests", "get_diagnostics",
        "read_files_batch", "list_directory", "fetch_url"}},
      {2, "desk-lead", "firstmate", {"read", "plan", "delegate", "report"}, {}, "org",
       {"agent_org", "update_workflow", "delegate_to_agent", "ask_user", "read_file", "search", "web_search",
        "fetch_url", "read_files_batch", "list_directory"}},
      {2, "market-analyst", "market-analyst", {"read", "report"}, {"deep-research"}, "org",
       {"read_file", "search", "web_search", "fetch_url", "write_file", "agent_org", "read_files_batch",
        "list_directory", "update_workflow"}},
      {2, "research-analyst", "research-analyst", {"read", "report"}, {"deep-research"}, "role",
       {"read_file", "search", "read_files_batch", "web_search", "write_file", "agent_org", "fetch_url",
        "list_directory", "update_workflow"}},
      {2, "strategist", "strategist", {"read", "report"}, {"deep-research"}, "role",
       {"read_file", "search", "write_file", "agent_org", "fetch_url", "read_files_batch", "list_directory",
        "run_project_tests"}},
      {2, "risk", "risk", {"read", "review"}, {"risk-assessment"}, "role",
       {"read_file", "search", "agent_org", "read_files_batch", "list_directory", "web_search", "fetch_url"}},
      {2, "reviewer", "reviewer", {"read", "review"}, {"code-review"}, "role",
       {"read_file", "search", "agent_org", "read_files_batch", "list_directory", "web_search", "fetch_url"}},
      {2, "paper-executor", "paper-executor", {"read", "execute"}, {}, "role",
       {"run_shell_command", "read_file", "search", "write_file", "agent_org", "bg_shell", "read_files_batch",
        "list_directory", "get_diagnostics", "fetch_url"}},
  };
  std::size_t seen[3] = {0, 0, 0};
  for (const auto& row : rows) {
    const OrgDefinition& p = catalog[row.preset];
    SCOPED_TRACE(p.id + "/" + row.role);
    ASSERT_LT(seen[row.preset], p.roles.size());
    const OrgRole& role = p.roles[seen[row.preset]++];
    EXPECT_EQ(role.id, row.role);
    EXPECT_EQ(role.agent, row.agent);
    EXPECT_EQ(role.capabilities, row.capabilities);
    EXPECT_EQ(role.skills, row.skills);
    EXPECT_EQ(role.memory_scope, row.memory_scope);
    EXPECT_EQ(role.tools, row.tools);
  }
  EXPECT_EQ(catalog[0].roles[0].instructions, "澄清需求 → 计划 → brief → 派发 → 监督 → 汇总；不直接改业务文件。");
  EXPECT_EQ(catalog[1].roles[6].name, "Data Ops");
  EXPECT_EQ(catalog[1].roles[6].instructions, "只做数据抓取/清洗/构建；破坏性命令与外部发布必须用户批准");

  const struct {
    std::size_t preset;
    OrgRoutine routine;
  } routines[] = {
      {0, {"standup", "firstmate", "0 9 * * 1-5", "汇总昨日工作项、今日计划与阻塞项"}},
      {1, {"morning-brief", "desk-lead", "0 9 * * 1-5", "汇总隔夜信息、今日研究计划与风险"}},
      {1, {"weekly-review", "reviewer", "0 17 * * 5", "复盘本周报告引用完整性与策略假设"}},
      {2, {"morning-brief", "desk-lead", "0 9 * * 1-5", "汇总行情、持仓（paper）与今日风险限额"}},
      {2, {"risk-check", "risk", "0 16 * * 1-5", "检查 paper 持仓/回撤与限额；超限只收紧"}},
  };
  std::size_t routine_seen[3] = {0, 0, 0};
  for (const auto& r : routines) {
    SCOPED_TRACE(r.routine.id);
    EXPECT_EQ(catalog[r.preset].routines.at(routine_seen[r.preset]++), r.routine);
  }
}

}  // namespace
}  // namespace zelt::agent_org
