// The parts of the configuration that the flat settings list cannot hold and that the front ends
// edit with an editor of their own; the schema carries them as `x-custom-sections`.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelt::config_schema {

struct CustomSection {
  std::string_view id;
  std::string_view title;
  std::string_view editor;
  // The dotted path into the configuration's JSON form, when the section lives at one.
  std::optional<std::string_view> path;
  // The section may be missing from a configuration.
  bool optional = false;
};

inline constexpr std::array<CustomSection, 12> kCustomSections = {{
    {"api_profiles", "Provider 档案", "provider_profiles", "api_profiles"},
    {"mcp", "MCP 服务器", "mcp_servers", "task.mcp"},
    {"workflows", "工作流", "workflows", std::nullopt, true},
    {"custom_agents", "自定义 Agent", "agents", "custom_agents"},
    {"tool_overrides", "单工具权限覆盖", "tool_overrides", "permissions.tool_overrides", true},
    {"external_write_guard", "项目外写入闸", "external_write_guard", "external_write_guard"},
    {"media_apis", "媒体 API", "media_apis", "media_apis"},
    {"memory_advanced", "记忆高级参数", "memory", "memory"},
    {"agent_init", "Agent 初始化/Soul", "agent_init", "agent_init"},
    {"pricing", "计价", "pricing", "pricing"},
    {"token_limits", "用量限额", "token_limits", "token_limits"},
    {"task_advanced", "任务/委派/工作流", "task", "task"},
}};

// The sections as an array of objects in row order: `id`, `title`, `editor`, then `path` only when
// the row has one and `optional` (true) only when the row is optional, never false.
nlohmann::json custom_sections_to_json();

}  // namespace zelt::config_schema
