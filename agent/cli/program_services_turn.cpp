// The seams of an agent turn's road: the model request, the history, the tenant and the confirmation gate.
#include "agent/cli/program_services.hpp"

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/core/running_executable.hpp"
#include "ai/cache/cache_services.hpp"
#include "ai/config/config_queries.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/evolution/l1_gate.hpp"
#include "ai/mcp/pool/mcp_pool.hpp"
#include "ai/mcp/pool/mcp_tool_index.hpp"
#include "ai/permission_policy/call_confirmation.hpp"
#include "ai/permission_policy/call_precheck.hpp"
#include "ai/permission_policy/decided_call.hpp"
#include "ai/permission_policy/session_markers.hpp"
#include "ai/permission_policy/tenant_policy.hpp"
#include "ai/provider/failover.hpp"
#include "ai/provider/provider_services.hpp"
#include "ai/provider/tool_definitions.hpp"
#include "ai/remote/confirm_flow.hpp"
#include "ai/remote/confirm_services.hpp"
#include "ai/remote/inbound.hpp"
#include "ai/remote/inbox_follow_up.hpp"
#include "ai/remote/tool_trust.hpp"
#include "ai/session/agent_prompt.hpp"
#include "ai/session/history_sanitizer.hpp"
#include "ai/session/instruction_reminder.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session_grants.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_call_services.hpp"
#include "ai/session/turn_tail.hpp"
#include "ai/tenant/tenant_registry.hpp"
#include "ai/tenant/tenant_scope.hpp"

namespace zelt::cli {

void install_turn_services() {
  // The self-evolution L1 gate replays a candidate in a child copy of this very program.
  evolution::install_gate_program([]() -> Result<std::filesystem::path> {
    auto path = core::running_executable_path();
    if (!path) return fail("无法确定当前程序的路径");
    return std::move(*path);
  });
  // Model requests offer the tool registry's definitions for the configuration of the moment.
  provider::update_provider_services([](provider::ProviderServices& services) {
    services = provider::with_registry_tool_definitions(std::move(services),
                                                        [] { return config_store::current_ai_config(); });
  });

  // The services the provider layer takes from the layers above it, each added to the installed
  // set (replacing the set would drop the redaction installed above).
  provider::update_failover_services([](provider::FailoverServices& failover) {
    cache::install_response_cache(failover);
    // The message pipeline's estimate of a message list.
    failover.estimate_tokens = [](std::span<const provider::ChatMessage> messages) {
      return session::estimate_tokens(messages);
    };
    session::install_history_sanitizer(failover);
    // With the agent connection on, every agent's requests go to the agent's own gateway, the
    // agent id standing for the model there.
    failover.agent_gateway_profile = [](const config::AiConfig& config, std::string_view agent_id) {
      return config::agent_gateway_profile(config, agent_id);
    };
  });
  // Loading the configuration gives the built-in agents their personas.
  session::install_builtin_personas_pass();
  session::install_turn_tail_compaction();
  // The model step runs the tool calls of a reply through the session's tool batch, which
  // reaches the built-in tool bodies.
  session::install_round_tool_batch();
  // After a round that changed project files, the model is reminded of the instruction file.
  session::install_instruction_file_reminder();
  // Each thread's tenant, checked against `tenants.json` as it reads at each check; the tenant
  // policy resolves a session's scope through the same registry.
  tools::install_tenant_services(tenant::tenant_services());
  // The confirmation gate and the risk of an mcp_call read the MCP pool's tool index; the pool
  // adds the servers of the thread's tenant.
  mcp::install_mcp_tool_index();
  mcp::install_tenant_mcp_entries([] {
    std::vector<config::McpServerConfig> entries;
    for (const auto& server : tenant::current_tenant_mcp_servers()) entries.push_back(mcp::tenant_server_entry(server));
    return entries;
  });
  permission_policy::install_tenant_resolver(
      [](const permissions::TenantScope& scope) -> std::expected<permission_policy::ResolvedTenant, std::string> {
        auto found = tenant::lookup_tenant_for_workspace(scope);
        if (!found) return std::unexpected(std::move(found.error()));
        return permission_policy::ResolvedTenant{tenant::tenant_record_of(*found), found->permission_hook};
      });
  // Each call of a reply first passes the tenant tool policy (Permission Auto, tenant hook, audit).
  permission_policy::install_tenant_policy_first_pass();
  // A call that needs the user waits for the answer; an approved one runs the decided-call road.
  permission_policy::install_decided_tool_calls();
  // A sub-agent's edit waits for the user with the preview of its change.
  session::update_tool_call_services([](session::ToolCallServices& services) {
    services.precheck_edit = permission_policy::precheck_edit_call;
  });
  // A typed answer to the confirmation prompt (1 to 7, item forms, ticket commands) decides the
  // parked calls through the same roads.
  remote::install_session_confirm_replies();
  // Inbox messages a chat's turn left unconsumed are answered as one more inbound message.
  remote::install_inbox_follow_up_services(remote::inbound_follow_up_services());
  // A chat's trust reply lets that chat's later calls of the tool run without asking, while a
  // turn driven from a remote channel runs; the gate spends one use per call it lets through.
  permission_policy::install_remote_tool_trust(
      [](std::string_view tool, std::string_view source, permission_policy::RemoteTrustUse use) {
        auto& runtime = *session::remote_runtime();
        if (use == permission_policy::RemoteTrustUse::Spend) return remote::consume_remote_trust(runtime, source, tool);
        return session::remote_channel_active(runtime) && remote::tool_flag_lookup(runtime, source, tool);
      });
  // A confirmation that carries a trust count (the IDE's, the WebSocket's) trusts the tool in the
  // chat of the session's remote turn, as a chat's own trust reply does.
  session::install_remote_trust_grant([](session::Session& session, std::string_view tool, std::uint32_t uses) {
    (void)remote::confirm_reply_services().grant_remote_trust(session, tool, uses);
  });
  // Session-control tools change the session through the markers of their results.
  permission_policy::install_session_control_markers();
  // A request to open a tool waits for the user when the session raises a grant request for it.
  permission_policy::install_request_access_handler(
      [](session::Session& session, const nlohmann::json& arguments) {
        return session::handle_request_access(session, arguments);
      });
}

}  // namespace zelt::cli
