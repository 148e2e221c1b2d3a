#include "ai/session/hot_reload.hpp"

#include <fmt/format.h>

#include "ai/config_store/config_store.hpp"
#include "ai/session/process_settings.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"

namespace zelt::session {

namespace {

std::string reported_model(const config::AiConfig& config) {
  for (const auto& profile : config.api_profiles)
    if (profile.id == config.active_api_id && !profile.model.empty()) return profile.model;
  return config.model;
}

std::string rescan_report(SessionServices& services, const std::optional<std::string>& project_root) {
  auto plugins = services.rescan_tool_plugins(project_root);
  const SkillCounts skills = services.count_skills(project_root);
  auto mcp = services.reconnect_mcp_servers(project_root);
  return fmt::format("工具插件: {}\n技能：内置 {}，自定义 {}，文件系统 {}。\nMCP: {}",
                     plugins ? *plugins : plugins.error().message, skills.built_in, skills.custom,
                     skills.file_system, mcp ? *mcp : mcp.error().message);
}

}  // namespace

std::vector<std::string> apply_reloaded_config(config::AiConfig& current, config::AiConfig reloaded) {
  reloaded.authorized_roots = std::move(current.authorized_roots);
  reloaded.project_root = std::move(current.project_root);
  current = std::move(reloaded);
  return {"authorized_roots", "project_root"};
}

std::string hot_reload_config(Session& session, const std::optional<std::string>& project_root) {
  auto& services = services_of(session);
  const std::vector<std::string> kept = apply_reloaded_config(session.config, services.load_config());
  publish_process_settings(session.config);
  auto runtime = session.remote_runtime ? session.remote_runtime : remote_runtime();
  publish_config_snapshot(*runtime, session.config);
  set_runtime_state_text(*runtime, session.config.remote.api_token);
  return fmt::format("✅ 已热加载配置（模型={}）；运行时字段保留：{}。\n{}", reported_model(session.config),
                     fmt::join(kept, "、"), rescan_report(services, project_root));
}

std::string reload_config_from_disk() {
  config::AiConfig config = config_store::current_ai_config();
  auto runtime = remote_runtime();
  publish_config_snapshot(*runtime, config);
  set_runtime_state_text(*runtime, config.remote.api_token);
  return fmt::format("已从磁盘重载配置（enabled={}, model={}）。", config.enabled, reported_model(config));
}

}  // namespace zelt::session
