#include "ai/agents/builtin_capabilities.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "ai/agents/builtin_agents.hpp"

namespace zelt::agents {

namespace {

using Names = std::span<const std::string_view>;

constexpr std::string_view kEditorDeny[] = {"run_shell_command", "bg_shell",         "terminal_command", "run_project_tests",
                               "web_search",        "fetch_url",        "download_file",    "copy_website",
                               "browser_navigate",  "browser_snapshot", "browser_act",      "browser_status"};
constexpr std::string_view kReadOnlyDeny[] = {"write_file", "run_shell_command", "bg_shell", "terminal_command",
                                 "run_project_tests"};
constexpr std::string_view kAnalysisDeny[] = {"bg_shell", "terminal_command"};

// Inserts the entry of `id` denying `deny` when the map has none; gives the entry either way.
config::AgentCapability& ensure_entry(config::AgentCapabilityMap& capabilities, std::string_view id, Names deny) {
  auto [entry, inserted] = capabilities.try_emplace(std::string(id));
  if (inserted) entry->second.tools_deny.assign(deny.begin(), deny.end());
  return entry->second;
}

}  // namespace

config::AgentCapability editor_tool_restriction() {
  config::AgentCapability restriction;
  restriction.tools_deny.assign(std::begin(kEditorDeny), std::end(kEditorDeny));
  return restriction;
}

void ensure_builtin_agent_capabilities(config::AgentCapabilityMap& capabilities) {
  capabilities.try_emplace(std::string(kEditorAgentId), editor_tool_restriction());
  ensure_entry(capabilities, kScoutAgentId, kReadOnlyDeny);
  ensure_entry(capabilities, kRiskAgentId, kReadOnlyDeny);
  // These roles write their reports and manifests, so a stale `write_file` denial never survives a
  // load; a user limits them through `tools_allow` or `max_tier` instead.
  for (std::string_view id : {kMarketAnalystAgentId, kResearchAnalystAgentId, kStrategistAgentId, kPaperExecutorAgentId}) {
    std::vector<std::string>& deny = ensure_entry(capabilities, id, kAnalysisDeny).tools_deny;
    std::erase(deny, std::string_view("write_file"));
  }
}

}  // namespace zelt::agents
