// The console's tools and skills pages and the reload button: the built-in tools with their
// category, risk, runtime and permission mode; the skills from their three sources with the
// catalogue agents see; and the reload of the tool plugins, skill folders, MCP servers or
// configuration of the running agent. Each operation loads the configuration afresh and answers
// compact JSON text (the web API and the remote listener send it on). Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/skills/skill_registry.hpp"
#include "base/record/record.hpp"

namespace zelt::web_console {

// {"count","tools"}: one entry per built-in catalogue tool, in catalogue order, with `name`,
// `description` (the Chinese text), `category` ("只读", "写入", "UI控制", "Shell", "联网搜索"),
// `risk` ("低", "中", "高"), `needs_confirmation` (the catalogue's flag), `runtime` (lower-cased
// tool runtime) and `mode`: the first `permissions.tool_overrides` entry of the tool's name, else
// "Confirm" or "Allow" by the flag. Custom, plugin and MCP tools are not listed.
std::string tools_list_json();

// One entry of the effective skill catalogue as the console shows it.
struct SkillCatalogEntry {
  std::string id;
  std::string name;
  std::string description;
  bool enabled = true;
  // "filesystem", "custom" or "builtin", by the id alone.
  std::string source;
  std::optional<std::string> source_path;
  bool global_install = false;
  bool operator==(const SkillCatalogEntry&) const = default;
};

constexpr auto record_fields(record::of<SkillCatalogEntry>) {
  using R = SkillCatalogEntry;
  using record::field;
  return record::describe<R>("SkillCatalogEntry", field("id", &R::id), field("name", &R::name),
                             field("description", &R::description), field("enabled", &R::enabled),
                             field("source", &R::source),
                             field("source_path", &R::source_path, record::default_value, record::skip_if_none),
                             field("global_install", &R::global_install));
}

// The entry of `skill`: `source` "filesystem" when the registry's folder skills hold its id, else
// "custom" when its customs do, else "builtin".
SkillCatalogEntry skill_catalog_entry(const skills::Skill& skill, const skills::SkillRegistry& registry);

// The folder whose skill folders a registry is loaded for: the configured `project_root` as
// written (none when unset).
std::optional<std::filesystem::path> skill_root_of(const std::optional<std::string>& project_root);

// The `catalog` array of the skill replies: the entries of the registry's merged catalogue.
nlohmann::json skill_catalog_json(const skills::SkillRegistry& registry);

// {"builtins","customs","filesystem","catalog"} of the registry loaded for the configuration's
// `project_root` (none when unset).
std::string skills_catalog_json();

// Reloads the catalogue named by `kind` (exactly: "mcp", "tools", "skills", "config"; any other
// text the full rescan) and answers {"message","ok":true}; a failing step shows only in the
// message. "config" asks the live sessions to reload first (the console services' slot) and then
// reloads the configuration from disk: "{report}（已通知 {n} 个活跃会话）".
std::string reload_runtime_catalogs(std::string_view kind);

// The report of a full rescan for `project_root`, three lines: the tool plugins' reload (else
// "工具插件: {error}"), "技能：内置 {}，自定义 {}，文件系统 {}。" and the MCP servers' reconnection.
std::string rescan_all_catalogs(const std::optional<std::string>& project_root);

}  // namespace zelt::web_console
