#include <nlohmann/json.hpp>

#include "ai/org_tool/org_tool.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"

namespace zelt::agent_org {
namespace {

OrgToolCaller caller_of(const tools::ToolContext& context) {
  const config::AiConfig& config = tools::context_config(context);
  return {.project_root = config::resolve_workspace_root(config),
          .session_org_id = context.org_id.value_or(""),
          .agent_id = context.agent_id,
          .config = &config};
}

tools::ToolBodyOutcome outcome_of(std::expected<std::string, std::string> reply) {
  return reply ? tools::ToolBodyOutcome::output(std::move(*reply)) : tools::ToolBodyOutcome::failed(std::move(reply.error()));
}

}  // namespace

void register_org_tool_bodies() {
  // The entry sends the writing actions to the approved road and every other call to the
  // dispatcher's, so each road has the half that serves it.
  tools::register_tool_body("agent_org", tools::ToolRoad::Approved, [](const tools::ToolBodyCall& call) {
    return outcome_of(handle_agent_org_write(call.arguments, caller_of(call.context)));
  });
  tools::register_tool_body("agent_org", tools::ToolRoad::Dispatcher, [](const tools::ToolBodyCall& call) {
    return outcome_of(handle_agent_org_read(call.arguments, caller_of(call.context)));
  });
}

}  // namespace zelt::agent_org
