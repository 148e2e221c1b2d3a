#include "ai/tool_catalog/registry/tool_offering_filters.hpp"

#include <algorithm>

#include "ai/tool_catalog/registry/sub_agent_policy.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"

namespace zelt::tools {
namespace {

using json = nlohmann::json;

constexpr std::string_view kAlwaysKeptTools[] = {
    "search",        "ask_user",        "agent_org",        "read_file",          "request_access",
    "list_directory", "memory_note",    "memory_status",    "memory_search",      "update_workflow",
    "read_files_batch", "read_open_document", "read_current_document",
};

template <class Keep>
void keep_if(json& list, Keep&& keep) {
  if (!list.is_array()) return;
  std::erase_if(list.get_ref<json::array_t&>(), [&](const json& definition) { return !keep(definition); });
}

}  // namespace

bool tool_override_is_deny(const config::PermissionSet& permissions, std::string_view tool) {
  const auto canonical = canonical_tool_name(tool);
  return std::any_of(permissions.tool_overrides.begin(), permissions.tool_overrides.end(), [&](const auto& entry) {
    return entry.mode == config::ToolPermissionMode::Deny && canonical_tool_name(entry.tool_name) == canonical;
  });
}

std::vector<std::string> denied_tool_names(const config::PermissionSet& permissions) {
  std::vector<std::string> names;
  for (const auto& entry : permissions.tool_overrides)
    if (entry.mode == config::ToolPermissionMode::Deny) names.emplace_back(canonical_tool_name(entry.tool_name));
  return names;
}

void drop_tools_denied_by_overrides(json& list, std::span<const std::string> denied) {
  keep_if(list, [&](const json& definition) {
    const auto name = tool_definition_name(definition);
    if (!name) return true;
    const auto canonical = canonical_tool_name(*name);
    return std::find(denied.begin(), denied.end(), canonical) == denied.end();
  });
}

bool tool_allowed_for_agent(const json& definition, const config::AgentCapability& limits) {
  const auto name = tool_definition_name(definition);
  return !name || agent_capability_allows_tool(*name, limits);
}

void drop_tools_beyond_agent_limits(json& list, const config::AgentCapability& limits) {
  keep_if(list, [&](const json& definition) { return tool_allowed_for_agent(definition, limits); });
}

bool is_always_kept_tool(std::string_view tool) {
  // Some kept names are older names of a merged tool (memory_status of memory_admin): the name
  // itself counts, and so does its merged form, but a merged tool is not kept for the sake of
  // one of its older names.
  const auto listed = [](std::string_view name) {
    return std::find(std::begin(kAlwaysKeptTools), std::end(kAlwaysKeptTools), name) != std::end(kAlwaysKeptTools);
  };
  return listed(normalize_legacy_tool_name(tool)) || listed(canonical_tool_name(tool));
}

void keep_delegation_tools(json& list, std::span<const std::string> allowed) {
  keep_if(list, [&](const json& definition) {
    const auto name = tool_definition_name(definition);
    if (!name) return false;
    if (is_always_kept_tool(*name)) return true;
    const auto canonical = canonical_tool_name(*name);
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](const std::string& entry) { return canonical_tool_name(entry) == canonical; });
  });
}

}  // namespace zelt::tools
