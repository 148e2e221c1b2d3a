// The organisation tool `agent_org`: one tool through which a model runs the agent organisations of
// the open project. Its writing actions (agent_org/org_tool_actions.hpp) change the organisation
// and come through the approved road; every other call, also one without or with an unknown
// action, is answered by the reading half on the plain road. Both halves find the organisation a
// call acts on the same way (resolve_tool_org_id) and answer the operation's own text, or its
// error text unchanged. The tool keeps nothing between calls. Runs on the tool dispatch's thread;
// blocks on file work (and, for a few actions, on a secondmate's HTTP reply or on git).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelt::config {
struct AiConfig;
}

namespace zelt::agent_org {

// What the dispatcher hands the tool besides the arguments.
struct OrgToolCaller {
  // The session's project folder; none when no project is open (every action then fails).
  std::optional<std::filesystem::path> project_root;
  // The organisation the session is bound to; may be empty or name one that is gone.
  std::string session_org_id;
  // The agent that makes the call; none for calls that come from no agent session.
  std::optional<std::string> agent_id;
  // The configuration of the call (the merge of a program's queue reads its resolver settings).
  const config::AiConfig* config = nullptr;
};

// The writing half: the role check (check_team_action) before every action but `init`, `import`
// and `team_create`, then the action's row. "Agent Org 需要项目根：请先打开/设置项目" without a
// project, the organisation resolution's errors, "agent_org 未知写 action: …" for another action.
std::expected<std::string, std::string> handle_agent_org_write(const nlohmann::json& arguments,
                                                               const OrgToolCaller& caller);

// The reading half (no action: "status"): the project message, the resolution's errors, then
// "agent_org 未知读 action: …" for an action it does not answer. No role check.
std::expected<std::string, std::string> handle_agent_org_read(const nlohmann::json& arguments,
                                                              const OrgToolCaller& caller);

// The status of organisation `org_id`: header, roles, the count of work items and of open ones,
// the secondmates' count, the first 10 items and the veto notice naming every vetoed item. A
// listing that fails counts as no items. Error: resolve_current_org's.
std::expected<std::string, std::string> org_status_text(const std::filesystem::path& project_root,
                                                        std::string_view org_id);

// Puts `agent_org`'s bodies into the tool dispatch table: the writing half on the approved road,
// the reading half on the dispatcher's road. Start-up, once.
void register_org_tool_bodies();

}  // namespace zelt::agent_org
