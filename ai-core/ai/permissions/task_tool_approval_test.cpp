#include "ai/permissions/task_tool_approval.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/permissions/diagnostic_command.hpp"

namespace zelt::permissions {
namespace {

using nlohmann::json;
using D = TaskToolDecision;
using Mode = tasks::TaskAutoApproveMode;

tasks::TaskRunPolicy policy_of(Mode mode) {
  tasks::TaskRunPolicy policy;
  policy.auto_approve = mode;
  return policy;
}

json shell(const char* command) { return {{"command", command}}; }

struct Row {
  const char* label;
  tasks::TaskRunPolicy policy;
  const char* tool;
  json arguments;
  TrustedToolNames trusted;
  D decision;
};

TEST(TaskToolApproval, DecisionTable) {
  tasks::TaskRunPolicy both = policy_of(Mode::All);
  both.tool_allowlist = {"write_file"};
  both.tool_denylist = {"write_file"};
  tasks::TaskRunPolicy deny_all = policy_of(Mode::All);
  deny_all.allow_all_tools = true;
  deny_all.tool_denylist = {"run_shell"};  // a legacy name of run_shell_command
  tasks::TaskRunPolicy allow_alias = policy_of(Mode::None);
  allow_alias.tool_allowlist = {"read_file"};
  tasks::TaskRunPolicy allow_batch = policy_of(Mode::None);
  allow_batch.tool_allowlist = {"read_files_batch"};
  tasks::TaskRunPolicy all_queue = policy_of(Mode::All);
  all_queue.queue_high_risk = true;
  tasks::TaskRunPolicy none_queue = policy_of(Mode::None);
  none_queue.queue_high_risk = true;
  const TrustedToolNames write{"Write"};
  const TrustedToolNames forecast{"mcp:weather/get_forecast", "Read"};

  const Row rows[] = {
      {"deny list before allow list", both, "write_file", json::object(), {}, D::Ask},
      {"deny list before allow_all_tools", deny_all, "run_shell_command", shell("ls"), {}, D::Ask},
      {"allow_all_tools", deny_all, "write_file", json::object(), {}, D::AutoApprove},
      {"list entry matches an alias", allow_alias, "read_files_batch", json::object(), {}, D::AutoApprove},
      {"alias entry matches the tool", allow_batch, "read_file", json::object(), {}, D::AutoApprove},
      {"cat reads", policy_of(Mode::ReadOnly), "run_shell_command", shell("cat notes.txt"), {}, D::AutoApprove},
      {"redirection writes", policy_of(Mode::ReadOnly), "run_shell_command", shell("cat notes.txt > out.txt"), {},
       D::QueueHighRisk},
      {"diagnostic", policy_of(Mode::ReadOnly), "terminal_command", shell("ls -la"), {}, D::AutoApprove},
      {"output option", policy_of(Mode::ReadOnly), "run_shell_command", shell("grep x --output=y"), {},
       D::QueueHighRisk},
      {"upper-case reader", policy_of(Mode::ReadOnly), "run_shell_command", shell("/usr/bin/HEAD -n 3 f"), {},
       D::AutoApprove},
      {"no command", policy_of(Mode::ReadOnly), "run_shell_command", json::object(), {}, D::QueueHighRisk},
      {"bg_shell listing", policy_of(Mode::ReadOnly), "bg_shell", {{"action", "list"}}, {}, D::AutoApprove},
      {"bg_shell list with a command", policy_of(Mode::ReadOnly), "bg_shell",
       {{"action", "list"}, {"command", "rm -rf build"}}, {}, D::QueueHighRisk},
      {"bg_shell start", policy_of(Mode::ReadOnly), "bg_shell", {{"action", "start"}, {"command", "tail -f log"}}, {},
       D::AutoApprove},
      {"none asks even for reads", policy_of(Mode::None), "read_file", json::object(), {}, D::Ask},
      {"none asks for high risk", none_queue, "run_shell_command", shell("make"), {}, D::QueueHighRisk},
      {"read_only reads", policy_of(Mode::ReadOnly), "read_file", json::object(), {}, D::AutoApprove},
      {"read_only asks for writes", policy_of(Mode::ReadOnly), "write_file", json::object(), {}, D::Ask},
      {"all runs high risk", policy_of(Mode::All), "run_shell_command", shell("make"), {}, D::AutoApprove},
      {"all queues high risk when asked", all_queue, "run_shell_command", shell("make"), {}, D::QueueHighRisk},
      {"configured trusts a category", policy_of(Mode::Configured), "write_file", json::object(), write,
       D::AutoApprove},
      {"configured without the category", policy_of(Mode::Configured), "write_file", json::object(), {}, D::Ask},
      {"configured queues high risk", policy_of(Mode::Configured), "run_shell_command", shell("make"),
       TrustedToolNames{"Shell"}, D::QueueHighRisk},
      {"configured unknown tool", policy_of(Mode::Configured), "no_such_tool", json::object(), write, D::Ask},
      {"configured trusted MCP key", policy_of(Mode::Configured), "mcp_call",
       {{"server", " weather "}, {"tool", "get_forecast"}}, forecast, D::AutoApprove},
      {"configured untrusted MCP key", policy_of(Mode::Configured), "mcp_call",
       {{"server", "weather"}, {"tool", "get_alerts"}}, forecast, D::Ask},
      {"configured MCP with a blank server", policy_of(Mode::Configured), "mcp_call",
       {{"server", "  "}, {"tool", "delete_city"}}, TrustedToolNames{"Write"}, D::Ask},
      {"read_only takes a reading MCP tool", policy_of(Mode::ReadOnly), "mcp_call",
       {{"server", "weather"}, {"tool", "get_forecast"}}, {}, D::AutoApprove},
      {"read_only queues a running MCP tool", policy_of(Mode::ReadOnly), "mcp_call",
       {{"server", "weather"}, {"tool", "run_job"}}, {}, D::QueueHighRisk},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(task_tool_approval(row.policy, row.tool, row.trusted, row.arguments), row.decision);
  }
}

TEST(TaskToolApproval, McpTrustKey) {
  EXPECT_EQ(mcp_trust_key({{"server", " weather "}, {"tool", "\tget_forecast "}}), "mcp:weather/get_forecast");
  EXPECT_EQ(mcp_trust_key({{"server", " "}, {"tool", "x"}}), std::nullopt);
  EXPECT_EQ(mcp_trust_key({{"server", "s"}}), std::nullopt);
  EXPECT_EQ(mcp_trust_key({{"server", "s"}, {"tool", 1}}), std::nullopt);
  EXPECT_EQ(mcp_trust_key(json::array()), std::nullopt);
}

TEST(DiagnosticCommand, ReadOnlyDiagnostics) {
  const struct {
    const char* command;
    bool diagnostic;
  } cases[] = {
      {"ls -la", true},          {"/bin/df -h", true},          {"c:\\tools\\uname -a", true},
      {"uptime", true},          {"git status", true},          {"git log --oneline", true},
      {"git diff", true},        {"git diff --no-index a b", false}, {"git branch", true},
      {"git branch -d x", false}, {"git branch --set-upstream-to=o", false}, {"git push", false},
      {"git", false},            {"ls > x", false},             {"ls | wc", false},
      {"date; rm x", false},     {"ls $(pwd)", false},          {"ls\nrm x", false},
      {"du --output=x", false},  {"cat x", false},              {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(is_readonly_diagnostic_command(c.command), c.diagnostic);
  }
}

}  // namespace
}  // namespace zelt::permissions
