#include "ai/session/session_binding.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "ai/provider/permission_preset.hpp"
#include "ai/session/active_conversation.hpp"
#include "ai/session/conversation_switch.hpp"
#include "ai/session/new_session.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "base/utf8.hpp"

namespace zelt::session {

void set_session_agent(Session& session, std::string_view agent_id) {
  SessionServices& services = services_of(session);
  services.finish_tool_batch(session);
  if (agent_id != session.agent_id) services.persist_conversation(session);
  session.agent_id = std::string(agent_id);
  provider::apply_role_permission_preset(session.config.permissions, session.agent_id);
  session.pending_tool_calls.clear();
  session.decided_call_ids.clear();
  session.completed_call_keys.clear();
  auto_trust_write_for_developer_agent(session);
  auto& counts = session.usage.ledger.session;
  counts.prompt_tokens = 0;
  counts.completion_tokens = 0;
  counts.total_tokens = 0;
  counts.prompt_cache_hit_tokens = 0;
  counts.prompt_cache_miss_tokens = 0;
  choose_startup_conversation(session);
  services.sanitize_session_history(session);
  if (session.remote_binding) {
    if (session.remote_binding->runtime)
      publish_active_conversation(*session.remote_binding->runtime, session.agent_id, session.conversation_id);
    write_active_session(session.remote_binding->active_session_file_off, session.agent_id, session.conversation_id);
  }
}

Result<void> resolve_session_org_binding(Session& session, std::string_view org_id) {
  if (!session.config.project_root) return std::unexpected(Error("Agent Org 需要项目根：请先打开/设置项目"));
  const std::string& root = *session.config.project_root;
  SessionServices& services = services_of(session);
  auto folder = services.org_dir(session, root, org_id);
  if (!folder) return std::unexpected(folder.error());
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*folder / "org.json", ec)) {
    const std::string_view id = base::is_valid_utf8(org_id) ? base::trim_unicode_space(org_id) : org_id;
    return std::unexpected(
        Error(fmt::format("团队 `{}` 不存在（项目 {}）；用 `zelt-agent org list` 查看可用团队", id, root)));
  }
  auto loaded = services.resolve_current_org(session, root, org_id);
  if (!loaded) return std::unexpected(loaded.error());
  session.org_id = std::move(loaded->definition.id);
  session.current_org.reset();
  if (!session.conversation_id.empty()) services.persist_conversation(session);
  return {};
}

void attach_session_sinks(Session& session, std::function<void(std::variant<ActiveTool, std::uint64_t>)> active_tool,
                          std::function<void()> command_poll,
                          std::function<void(const PendingConfirm&)> watchdog_prompt) {
  session.active_tool_sink = std::move(active_tool);
  session.command_poll_sink = std::move(command_poll);
  session.watchdog_prompt_sink = std::move(watchdog_prompt);
}

bool remote_sink_asks_user(std::string_view label) {
  return label == kConfirmRequestLabel || label == kAuthorizationRequestLabel;
}

void send_to_remote_sink(const std::function<void(std::string_view, std::string_view)>& sink, std::string_view text,
                         std::string_view label) {
  if (sink) sink(text, label);
}

}  // namespace zelt::session
