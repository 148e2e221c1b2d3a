#include "ai/session/session_services.hpp"

#include "base/uuid.hpp"

#include <random>

#include <fmt/format.h>

#include "ai/config/config_file.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/session/model_step.hpp"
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
  return run_model_step_turn(session, turn, handles);
}

void SessionServices::finish_tool_batch(Session& session) { session::finish_tool_batch(session); }

Result<void> SessionServices::switch_conversation(Session& session, std::string_view id) {
  return std::unexpected(
      Error(session.in_english() ? fmt::format("no stored conversation {}", id) : fmt::format("没有已保存的会话 {}", id)));
}

Result<void> SessionServices::start_conversation_with_id(Session& session, std::string_view id,
                                                         const std::optional<std::string>&) {
  session.conversation_id = std::string(id);
  session.conversation = new_conversation_buffers();
  session.tool_result_marker.reset();
  return {};
}

void SessionServices::start_new_conversation(Session& session, const std::optional<std::string>& first_message) {
  (void)start_conversation_with_id(session, new_conversation_id(), first_message);
}

std::string SessionServices::new_conversation_id() { return base::uuid_v4(); }

void SessionServices::trust_tool_in_session(Session& session, std::string_view tool) {
  session.trusted_tools.emplace(tool);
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

std::string SessionServices::resolve_confirm_reply(Session& session, std::string_view) {
  return pick(session, "当前没有待确认的操作。", "Nothing is waiting for confirmation.");
}

std::string SessionServices::handle_delegation_control(Session& session, std::string_view, std::string_view,
                                                       std::string_view) {
  return pick(session, "当前没有运行中的子任务。", "No delegated work is running.");
}

std::string SessionServices::approve_plan_execution(Session& session) {
  return pick(session, "本版本暂不支持执行计划。", "Plan execution is not available in this build.");
}

std::string SessionServices::reject_plan_execution(Session& session) {
  return pick(session, "本版本暂不支持执行计划。", "Plan execution is not available in this build.");
}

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
