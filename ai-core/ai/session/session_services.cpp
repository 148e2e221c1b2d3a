#include "ai/session/session_services.hpp"

#include "base/uuid.hpp"

#include <random>

#include <fmt/format.h>

#include "ai/config/config_file.hpp"
#include "ai/session/confirm_resolution.hpp"
#include "ai/session/plan_decision.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/conversation/snapshot_save_queue.hpp"
#include "ai/session/conversation_switch.hpp"
#include "ai/session/work_session.hpp"
#include "log/log.hpp"
#include "ai/session/turn_journal.hpp"
#include "ai/session/turn_tail.hpp"
#include "ai/permissions/project_scope.hpp"
#include "ai/session/model_step.hpp"
#include "ai/session/turn_rounds.hpp"
#include "ai/session/tool_batch_close.hpp"

namespace zelt::session {

namespace {

std::string pick(const Session& session, std::string_view zh, std::string_view en) {
  return std::string(session.in_english() ? en : zh);
}

Error unavailable(const Session& session, std::string_view zh, std::string_view en) {
  return Error(pick(session, zh, en));
}

}  // namespace

Result<std::string> SessionServices::run_turn(Session& session, StartTurn& turn, TurnHandles& handles) {
  return run_turn_rounds(session, turn, handles);
}

void SessionServices::write_turn_tail(Session& session) { ::zelt::session::write_turn_tail(session); }

void SessionServices::remove_turn_tail_file(std::string_view conversation_id) { delete_turn_tail(conversation_id); }

Result<void> SessionServices::rollback_to_checkpoint(Session& session, std::string_view) {
  return std::unexpected(unavailable(session, "本版本暂不支持检查点", "Checkpoints are not available in this build."));
}

void SessionServices::persist_conversation(Session& session) { zelt::session::persist_conversation(session); }
void SessionServices::finish_tool_batch(Session& session) { session::finish_tool_batch(session); }

void SessionServices::journal_call_started(Session& session, const chat::ToolCall& call, const nlohmann::json& args) {
  zelt::session::journal_call_started(session, call.id, call.function.name, args);
}

void SessionServices::journal_tool_outcome(Session& session, std::string_view call_id, std::string_view name,
                                           const nlohmann::json& args, std::string_view text,
                                           std::string_view status) {
  zelt::session::journal_tool_outcome(session, call_id, name, args, text, status);
}

void SessionServices::journal_unparsable_call(Session& session, const chat::ToolCall& call,
                                              std::string_view result_text) {
  zelt::session::journal_unparsable_call(session, call.id, call.function.name, call.function.arguments, result_text);
}

Result<void> SessionServices::switch_conversation(Session& session, std::string_view id) {
  return zelt::session::switch_conversation(session, id, true);
}

Result<void> SessionServices::start_conversation_with_id(Session& session, std::string_view id,
                                                         const std::optional<std::string>& first_message) {
  if (!is_valid_topic_id(id)) return std::unexpected(Error(invalid_topic_id_text(id)));
  const std::optional<std::string_view> root =
      session.config.project_root ? std::optional<std::string_view>(*session.config.project_root) : std::nullopt;
  auto meta = conversation::new_conversation_meta(
      session.agent_id, root, first_message ? std::optional<std::string_view>(*first_message) : std::nullopt);
  meta.id = std::string(id);
  if (auto name = scheduled_task_name(session)) meta.title = "[定时任务] " + *name;
  begin_new_topic(session, std::move(meta));
  session.tool_result_marker.reset();
  reset_turn_tail_positions(session);
  return {};
}

void SessionServices::start_new_conversation(Session& session, const std::optional<std::string>& first_message) {
  zelt::session::start_new_conversation(session, first_message);
  session.tool_result_marker.reset();
}

bool SessionServices::adopt_conversation(Session& session, std::string_view id) {
  // A save of this topic still queued would make the snapshot on disk older than what the
  // session last had (messages that never went through the tail are only in that save): let the
  // save thread finish first.
  (void)conversation::flush_snapshot_saves(std::chrono::seconds(3));
  return zelt::session::adopt_conversation(session, id);
}

Result<std::filesystem::path> SessionServices::org_dir(const Session& session, std::string_view, std::string_view) {
  return std::unexpected(unavailable(session, "本版本暂不支持 Agent 组织", "agent organisations are not available in this build"));
}

Result<std::string> SessionServices::resolve_current_org(Session& session, std::string_view, std::string_view) {
  return std::unexpected(unavailable(session, "本版本暂不支持 Agent 组织", "agent organisations are not available in this build"));
}

void SessionServices::apply_project_permissions(Session& session, std::string_view project_root) {
  session.project_auto_mode = recorded_auto_mode(project_root);
  const std::optional<std::filesystem::path> root =
      project_root.empty() ? std::nullopt : std::optional<std::filesystem::path>(std::filesystem::path(project_root));
  auto scope = permissions::load_project_permissions(root);
  if (!scope) {
    log::warn("ai.permission", fmt::format("权限范围配置无效，Auto 暂退回 off: {}", scope.error()));
    session.project_auto_mode = permissions::PermissionAutoMode::Off;
    session.project_permissions = permissions::default_project_permissions();
    return;
  }
  for (const std::string& note : scope->notes) log::info("ai.permission", note);
  session.project_permissions = std::move(*scope);
}

std::string SessionServices::new_conversation_id() { return base::uuid_v4(); }

// Trust holds for the project root it was given under: a trust under another root first empties
// the set, and a lookup after the root changed answers false without emptying it.
void SessionServices::trust_tool_in_session(Session& session, std::string_view tool) {
  if (!session.trusted_root_known || session.trusted_root != session.config.project_root) {
    session.trusted_tools.clear();
    session.trusted_root = session.config.project_root;
    session.trusted_root_known = true;
  }
  session.trusted_tools.emplace(tool);
}

bool SessionServices::session_trusts_tool(const Session& session, std::string_view tool) {
  return session.trusted_root_known && session.trusted_root == session.config.project_root &&
         session.trusted_tools.contains(std::string(tool));
}

std::string SessionServices::handle_message_while_busy(Session& session, std::string_view text) {
  enqueue_steering(session, std::string(text));
  return {};
}

Result<void> SessionServices::grant_tool_from_settings(Session& session, std::string_view, bool,
                                                       std::optional<std::int64_t>) {
  return std::unexpected(unavailable(session, "本版本暂不支持长期授权", "long-term grants are not available in this build"));
}

Result<bool> SessionServices::revoke_tool_grant(Session& session, std::string_view) {
  return std::unexpected(unavailable(session, "本版本暂不支持长期授权", "long-term grants are not available in this build"));
}

Result<std::string> SessionServices::review_tool_grant(Session& session, std::string_view) {
  return std::unexpected(unavailable(session, "本版本暂不支持长期授权", "long-term grants are not available in this build"));
}

Result<std::optional<std::int64_t>> SessionServices::set_tool_grant_expiry(Session& session, std::string_view,
                                                                           std::optional<std::int64_t>) {
  return std::unexpected(unavailable(session, "本版本暂不支持长期授权", "long-term grants are not available in this build"));
}

std::string SessionServices::resolve_confirm_reply(Session& session, std::string_view text) {
  return resolve_confirm_reply_text(session, text);
}

std::string SessionServices::handle_delegation_control(Session& session, std::string_view, std::string_view,
                                                       std::string_view) {
  return pick(session, "当前没有运行中的子任务。", "No delegated work is running.");
}

std::string SessionServices::approve_plan_execution(Session& session) { return approve_plan(session); }

std::string SessionServices::reject_plan_execution(Session& session) { return reject_plan(session); }

Result<std::string> SessionServices::rescan_tool_plugins(const std::optional<std::string>&) {
  return std::unexpected(Error("本版本暂不支持工具插件"));
}

Result<std::string> SessionServices::reconnect_mcp_servers(const std::optional<std::string>&) {
  return std::unexpected(Error("本版本暂不支持 MCP 服务器"));
}

config::AiConfig SessionServices::load_config() { return config_store::current_ai_config(); }

bool SessionServices::add_authorized_root(config::AiConfig& config, const std::filesystem::path& path) {
  return config::add_authorized_root(config, path);
}

std::string SessionServices::config_view_text(const config::AiConfig& config) {
  return config::ai_config_to_compact_json(config);
}

Result<void> SessionServices::save_config(const config::AiConfig& config) {
  return config_store::save_ai_config_hooked(config);
}

SessionServices& services_of(const Session& session) {
  static SessionServices built_in;
  return session.services ? *session.services : built_in;
}

}  // namespace zelt::session
