#include "ai/session/delegation/round/call_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/session/turn_tracking.hpp"

namespace zelt::delegation {
namespace {

using json = nlohmann::json;

std::string refusal(const CallCheck& check) {
  return std::holds_alternative<CallRefused>(check) ? std::get<CallRefused>(check).text : std::string();
}

struct Checker {
  ActiveDelegation delegation;
  config::DelegationSettings settings;
  bool auto_write = false;

  CallCheck check(const std::string& tool, const json& arguments) {
    return check_subagent_call(delegation, tool, arguments, session::tool_call_fingerprint(tool, arguments), settings,
                               auto_write);
  }
};

TEST(ToolInListTest, NamesMatchInTheirConsolidatedForm) {
  const std::vector<std::string> list = {"read_file", "git_log", "write_file"};
  const struct {
    const char* tool;
    bool in;
  } cases[] = {{"read_file", true}, {"read_files_batch", true}, {"git", true}, {"git_diff", true},
               {"search", false},   {"run_shell_command", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    EXPECT_EQ(tool_in_list(list, c.tool), c.in);
  }
}

TEST(SubagentCallChecksTest, RepeatsAreSkippedUncountedAndTheBudgetStillRecordsTheFingerprint) {
  Checker c;
  c.delegation.max_tool_calls = 5;
  const json read = {{"path", "a.md"}};
  ASSERT_TRUE(std::holds_alternative<CallAdmitted>(c.check("read_file", read)));
  EXPECT_EQ(c.delegation.total_tool_calls, 1u);
  EXPECT_EQ(c.delegation.read_only_calls, 1u);
  EXPECT_EQ(refusal(c.check("read_file", read)), "⚠️ 工具 `read_file` 已用相同参数调用过，已跳过。");
  EXPECT_EQ(c.delegation.total_tool_calls, 1u);

  c.delegation.total_tool_calls = 5;
  const json other = {{"path", "b.md"}};
  EXPECT_EQ(refusal(c.check("read_file", other)), "⚠️ 已达到工具调用上限，请基于已有信息直接回答。");
  EXPECT_EQ(c.delegation.total_tool_calls, 5u);
  EXPECT_EQ(refusal(c.check("read_file", other)), "⚠️ 工具 `read_file` 已用相同参数调用过，已跳过。");
}

TEST(SubagentCallChecksTest, RoleAndDenyRefusalsLeaveNoFingerprint) {
  const struct {
    const char* name;
    std::optional<std::string> org_role;
    std::optional<std::vector<std::string>> role_tools;
    std::vector<std::string> extra_allowed;
    std::string tool;
    std::string text;  // empty: admitted
  } cases[] = {
      {"a role without the tool", "reviewer", std::vector<std::string>{"read_file"}, {}, "write_file",
       "org 角色 `reviewer` 不允许工具 `write_file`；请按角色的能力矩阵调整，不要重复调用。"},
      {"no role name: the agent id", std::nullopt, std::vector<std::string>{"read_file"}, {}, "write_file",
       "org 角色 `coder` 不允许工具 `write_file`；请按角色的能力矩阵调整，不要重复调用。"},
      {"the deny list beats the role", "ops", std::vector<std::string>{"run_shell_command"}, {}, "run_shell_command",
       "工具 `run_shell_command` 对子 Agent 不可用（deny 清单）"},
      {"re-admitted by the extra tools", "ops", std::vector<std::string>{"run_shell_command"}, {"run_shell_command"},
       "run_shell_command", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Checker checker;
    checker.delegation.agent_id = "coder";
    checker.delegation.org_role = c.org_role;
    checker.delegation.role_tools = c.role_tools;
    checker.delegation.max_tool_calls = 10;
    checker.settings.extra_allowed_tools = c.extra_allowed;
    const json args = {{"path", "x"}};
    EXPECT_EQ(refusal(checker.check(c.tool, args)), c.text);
    if (c.text.empty()) continue;
    EXPECT_TRUE(checker.delegation.recent_fingerprints.empty());
    EXPECT_EQ(refusal(checker.check(c.tool, args)), c.text);  // the same refusal again, not a repeat
    EXPECT_EQ(checker.delegation.total_tool_calls, 0u);
  }
}

TEST(SubagentCallChecksTest, WritesWaitForTheUserUnlessAutomaticWritesAreOn) {
  for (const bool auto_write : {false, true}) {
    SCOPED_TRACE(auto_write);
    Checker c;
    c.delegation.max_tool_calls = 10;
    c.auto_write = auto_write;
    const auto write = c.check("write_file", {{"path", "a.md"}, {"content", "x"}});
    ASSERT_TRUE(std::holds_alternative<CallAdmitted>(write));
    EXPECT_EQ(std::get<CallAdmitted>(write).automatic, auto_write);
    EXPECT_EQ(c.delegation.read_only_calls, 0u);
    EXPECT_TRUE(std::get<CallAdmitted>(c.check("read_file", {{"path", "a.md"}})).automatic);
  }
}

TEST(NewInformationTest, OnlyFreshUsableResultsCount) {
  ProgressTracker tracker;
  const struct {
    const char* text;
    bool counts;
  } cases[] = {
      {"第一行内容", true},     {"  第一行内容\n", false},  // the same text once trimmed
      {"", false},             {"工具执行失败: 没有这个文件", false},
      {"已跳过（重复）", false}, {"第二份内容", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mark_new_information(tracker, c.text), c.counts);
  }
  EXPECT_EQ(tracker.new_info_count, 2u);
}

TEST(PhaseReminderTest, TheEleventhReadOfABudgetOfTenGetsTheReminderOnce) {
  ActiveDelegation delegation;
  delegation.agent_id = "coder";
  delegation.recon_budget = 10;
  std::vector<int> reminded_at;
  for (int read = 1; read <= 14; ++read) {
    delegation.read_only_calls = read;
    if (take_phase_reminder(delegation, false)) reminded_at.push_back(read);
  }
  EXPECT_EQ(reminded_at, std::vector<int>{11});

  ActiveDelegation english;
  english.recon_budget = 10;
  english.read_only_calls = 11;
  EXPECT_EQ(take_phase_reminder(english, true),
            "\n\n⚠️ Phase budget: 11 read-only calls used (exploration budget 10). If you have enough information, stop "
            "searching now and write the changes/notes to files before verification; do not start new exploration "
            "branches.");
  ActiveDelegation no_budget;
  no_budget.read_only_calls = 50;
  EXPECT_FALSE(take_phase_reminder(no_budget, false));
}

}  // namespace
}  // namespace zelt::delegation
