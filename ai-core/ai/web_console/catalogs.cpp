#include "ai/web_console/catalogs.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config/folder_authorisation.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/mcp/pool/mcp_pool.hpp"
#include "ai/session/hot_reload.hpp"
#include "ai/skills/files/skill_scan.hpp"
#include "ai/skills/install/skill_installer.hpp"
#include "ai/tool_catalog/execute/custom_tool_store.hpp"
#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"
#include "ai/tool_catalog/registry/tool_runtime.hpp"
#include "ai/web_console/console_services.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::web_console {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::string_view category_word(tools::ToolKind kind) {
  switch (kind) {
    case tools::ToolKind::Read:
      return "只读";
    case tools::ToolKind::Write:
      return "写入";
    case tools::ToolKind::AppControl:
      return "UI控制";
    case tools::ToolKind::Shell:
      return "Shell";
    case tools::ToolKind::WebSearch:
      return "联网搜索";
  }
  return "只读";
}

std::string_view risk_word(tools::ToolRisk risk) {
  switch (risk) {
    case tools::ToolRisk::Low:
      return "低";
    case tools::ToolRisk::Medium:
      return "中";
    case tools::ToolRisk::High:
      return "高";
  }
  return "低";
}

config::ToolPermissionMode permission_mode(const config::AiConfig& config, const tools::ToolDef& tool) {
  const auto& overrides = config.permissions.tool_overrides;
  const auto found = std::find_if(overrides.begin(), overrides.end(),
                                  [&](const config::ToolPermissionOverride& o) { return o.tool_name == tool.name; });
  if (found != overrides.end()) return found->mode;
  return tool.confirm ? config::ToolPermissionMode::Confirm : config::ToolPermissionMode::Allow;
}

bool has_skill(const std::vector<skills::Skill>& list, std::string_view id) {
  return std::any_of(list.begin(), list.end(), [&](const skills::Skill& s) { return s.id == id; });
}

json skill_list_json(const std::vector<skills::Skill>& list) {
  json out = json::array();
  for (const auto& skill : list) out.push_back(record::to_json(skill));
  return out;
}

std::string reconnect_mcp_servers() {
  const config::AiConfig config = config_store::current_ai_config();
  return mcp::reload_mcp_pool(config.task.mcp, config::resolve_workspace_root(config));
}

std::string reload_reply(std::string message) { return json{{"message", std::move(message)}, {"ok", true}}.dump(); }

}  // namespace

std::string tools_list_json() {
  const config::AiConfig config = config_store::current_ai_config();
  json listed = json::array();
  for (const tools::ToolDef& tool : tools::builtin_tool_catalog()) {
    listed.push_back({{"name", tool.name},
                      {"description", tool.description},
                      {"category", category_word(tool.kind)},
                      {"risk", risk_word(tool.risk)},
                      {"needs_confirmation", tool.confirm},
                      {"runtime", base::ascii_lower(tools::tool_runtime_name(tools::tool_runtime_kind(tool.name)))},
                      {"mode", record::word(permission_mode(config, tool))}});
  }
  const std::size_t count = listed.size();
  return json{{"count", count}, {"tools", std::move(listed)}}.dump();
}

std::optional<fs::path> skill_root_of(const std::optional<std::string>& project_root) {
  if (!project_root) return std::nullopt;
  return fs::path(*project_root);
}

SkillCatalogEntry skill_catalog_entry(const skills::Skill& skill, const skills::SkillRegistry& registry) {
  SkillCatalogEntry entry{skill.id, skill.name, skill.description, skill.enabled, "builtin", skill.source_path, false};
  if (has_skill(registry.filesystem, skill.id)) {
    entry.source = "filesystem";
  } else if (has_skill(registry.customs, skill.id)) {
    entry.source = "custom";
  }
  entry.global_install = skills::is_global_skill_installed(skill.id);
  return entry;
}

json skill_catalog_json(const skills::SkillRegistry& registry) {
  json out = json::array();
  for (const skills::Skill* skill : skills::enabled_skills(registry))
    out.push_back(record::to_json(skill_catalog_entry(*skill, registry)));
  return out;
}

std::string skills_catalog_json() {
  const config::AiConfig config = config_store::current_ai_config();
  const skills::SkillRegistry registry = skills::load_skills_json(skill_root_of(config.project_root));
  return json{{"builtins", skill_list_json(registry.builtins)},
              {"customs", skill_list_json(registry.customs)},
              {"filesystem", skill_list_json(registry.filesystem)},
              {"catalog", skill_catalog_json(registry)}}
      .dump();
}

std::string rescan_all_catalogs(const std::optional<std::string>& project_root) {
  const auto plugins = tools::reload_plugin_tools();
  const skills::SkillRegistry registry = skills::load_skills_json(skill_root_of(project_root));
  return fmt::format("{}\n技能：内置 {}，自定义 {}，文件系统 {}。\n{}",
                     plugins ? *plugins : fmt::format("工具插件: {}", plugins.error()), registry.builtins.size(),
                     registry.customs.size(), registry.filesystem.size(), reconnect_mcp_servers());
}

std::string reload_runtime_catalogs(std::string_view kind) {
  const config::AiConfig config = config_store::current_ai_config();
  if (kind == "mcp") return reload_reply(reconnect_mcp_servers());
  if (kind == "tools") {
    auto plugins = tools::reload_plugin_tools();
    return reload_reply(plugins ? std::move(*plugins) : std::move(plugins.error()));
  }
  if (kind == "skills") {
    const auto registry = skills::load_skills_json(skill_root_of(config.project_root));
    return reload_reply(fmt::format("已重扫技能目录：文件系统 {} 个。", registry.filesystem.size()));
  }
  if (kind == "config") {
    const std::size_t notified = console_services().reload_live_sessions(config);
    return reload_reply(fmt::format("{}（已通知 {} 个活跃会话）", session::reload_config_from_disk(), notified));
  }
  return reload_reply(rescan_all_catalogs(config.project_root));
}

}  // namespace zelt::web_console
