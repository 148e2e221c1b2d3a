#include "ai/tool_catalog/registry/tool_def_lists.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include <fmt/format.h>

#include "ai/config/ai_config.hpp"
#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"
#include "ai/tool_catalog/registry/english_tool_texts.hpp"
#include "ai/tool_catalog/registry/sub_agent_policy.hpp"
#include "ai/tool_catalog/registry/tenant_seam.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "ai/tool_catalog/registry/tool_offering_filters.hpp"
#include "ai/tool_catalog/registry/tool_request_defs.hpp"
#include "log/log.hpp"

namespace zelt::tools {
namespace {

using json = nlohmann::json;

// One language's cached full list. A slot whose writer failed stays broken: it is bypassed.
struct Slot {
  std::shared_mutex mu;
  std::optional<json> list;  // guarded by mu
  bool broken = false;       // guarded by mu
};

Slot& slot(bool english) {
  static Slot* chinese = new Slot();  // live until the process ends
  static Slot* english_slot = new Slot();
  return english ? *english_slot : *chinese;
}

// Counts invalidations, so that a list whose build began before one is not stored after it.
std::atomic<std::uint64_t> g_generation{0};

}  // namespace

std::uint64_t tool_def_cache_generation() { return g_generation.load(std::memory_order_acquire); }

std::optional<std::string_view> tool_definition_name(const json& definition) {
  if (!definition.is_object()) return std::nullopt;
  const auto function = definition.find("function");
  if (function == definition.end() || !function->is_object()) return std::nullopt;
  const auto name = function->find("name");
  if (name == function->end() || !name->is_string()) return std::nullopt;
  return std::string_view(name->get_ref<const std::string&>());
}

void append_offered_custom_tools(json& list) {
  visit_custom_tools([&](std::span<const CustomTool> tools) {
    for (const auto& tool : tools) {
      if (is_builtin_tool_name(tool.name)) continue;
      if (const auto plugin = custom_tool_plugin_id(tool); plugin && !tenant_tool_listed(*plugin)) continue;
      list.push_back(custom_tool_to_openai_json(tool));
    }
  });
}

json tool_def_to_openai_json(const ToolDef& entry, bool english) {
  const auto description = english ? translate_tool_description(entry.description) : entry.description;
  json function = json::object();
  function["name"] = entry.name;
  function["description"] = description;
  function["parameters"] = localize_tool_schema(entry.parameters, english);
  return json::object({{"type", "function"}, {"function", std::move(function)}});
}

json tool_defs_to_openai_json(std::span<const ToolDef> entries, bool english) {
  json list = json::array();
  for (const auto& entry : entries) list.push_back(tool_def_to_openai_json(entry, english));
  return list;
}

json custom_tool_to_openai_json(const CustomTool& tool) {
  json function = json::object();
  function["name"] = tool.name;
  function["description"] = tool.description;
  function["parameters"] = tool.parameters;
  return json::object({{"type", "function"}, {"function", std::move(function)}});
}

json selected_tool_defs_json(ToolTier max_tier, std::span<const std::string> granted, bool english) {
  json list = json::array();
  for (const auto& entry : builtin_tool_catalog())
    if (is_tool_def_selected(entry, max_tier, granted)) list.push_back(tool_def_to_openai_json(entry, english));
  return list;
}

bool is_builtin_tool_name(std::string_view name) {
  const auto catalog = builtin_tool_catalog();
  return std::any_of(catalog.begin(), catalog.end(), [&](const ToolDef& entry) { return entry.name == name; });
}

json cached_tool_defs(bool english) {
  const bool scoped = tenant_scoped_tool_set();
  auto& language_slot = slot(english);
  const auto generation = tool_def_cache_generation();
  if (!scoped) {
    std::shared_lock lock(language_slot.mu);
    if (!language_slot.broken && language_slot.list) return *language_slot.list;
  }
  json list = tool_defs_to_openai_json(builtin_tool_catalog(), english);
  append_offered_custom_tools(list);
  if (!scoped) {
    std::unique_lock lock(language_slot.mu);
    if (!language_slot.broken && tool_def_cache_generation() == generation) {
      try {
        language_slot.list = list;
      } catch (...) {
        language_slot.broken = true;
        language_slot.list.reset();
      }
    }
  }
  return list;
}

bool tenant_scoped_tool_set() {
  if (const auto tenant = current_tenant(); tenant && !tenant->tenant_id.empty() && tenant->tenant_id != "default")
    return true;
  const auto record = current_tenant_record();
  return record && !record->enabled_plugins.empty();
}

void filter_tool_defs_for_agent(json& list, const std::optional<config::AgentCapability>& capability,
                                const config::AiConfig& config) {
  if (!list.is_array()) return;
  const auto before = list.size();
  drop_tools_denied_by_overrides(list, denied_tool_names(config.permissions));
  if (list.size() != before) log::info("ai.tools", fmt::format("工具注入已按权限裁剪: {} → {} 项", before, list.size()));

  if (!capability) return;
  const auto before_capability = list.size();
  drop_tools_beyond_agent_limits(list, *capability);
  if (list.size() != before_capability)
    log::info("ai.tools", fmt::format("工具注入已按 Agent 能力裁剪: {} → {} 项", before_capability, list.size()));
}

bool agent_allows_tool(std::string_view tool_name, std::string_view agent_id, const config::AiConfig& config) {
  const auto& capabilities = config.task.agent_capabilities;
  if (capabilities.empty()) return true;
  const auto it = capabilities.find(std::string(agent_id));
  if (it == capabilities.end()) return true;
  return agent_capability_allows_tool(tool_name, it->second);
}

void invalidate_tool_def_cache() {
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  for (const bool english : {false, true}) {
    auto& language_slot = slot(english);
    std::unique_lock lock(language_slot.mu);
    if (!language_slot.broken) language_slot.list.reset();
  }
  clear_request_tool_defs_cache();
}

}  // namespace zelt::tools
