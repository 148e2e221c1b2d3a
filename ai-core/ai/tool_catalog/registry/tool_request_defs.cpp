#include "ai/tool_catalog/registry/tool_request_defs.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include <fmt/format.h>

#include "ai/config/ai_config.hpp"
#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"
#include "ai/tool_catalog/registry/custom_tool.hpp"
#include "ai/tool_catalog/registry/sub_agent_scope.hpp"
#include "ai/tool_catalog/registry/tenant_seam.hpp"
#include "ai/tool_catalog/registry/tool_def_lists.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "ai/tool_catalog/registry/tool_offering_filters.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"
#include "ai/tool_catalog/registry/turn_grants.hpp"
#include "log/log.hpp"

namespace zelt::tools {
namespace {

using json = nlohmann::json;

struct RequestCache {
  std::shared_mutex mu;
  std::map<std::string, json> lists;  // guarded by mu
  bool broken = false;                // guarded by mu
};

RequestCache& request_cache() {
  static RequestCache* cache = new RequestCache();  // lives until the process ends
  return *cache;
}

std::vector<std::string> granted_beyond_tier() {
  std::vector<std::string> names;
  if (const auto& context = current_turn_context())
    names.insert(names.end(), context->extra_tool_names.begin(), context->extra_tool_names.end());
  if (!in_sub_agent_scope()) {
    auto granted = turn_granted_tool_names();
    names.insert(names.end(), granted.begin(), granted.end());
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string cache_key(ToolTier max_tier, bool english, std::span<const std::string> names) {
  std::string key = fmt::format("{}\x1f{}", english ? 1 : 0, static_cast<int>(max_tier));
  for (const auto& name : names) {
    key += '\x1f';
    key += name;
  }
  return key;
}

constexpr std::string_view kStateChangingTools[] = {
    "forge",       "backup",      "worktree",     "computer",     "write_file",   "vault_note",   "automation",
    "custom_tool", "memory_note", "tab_control",  "memory_admin", "view_setting", "skill_install",
};

}  // namespace

bool is_tool_def_selected(const ToolDef& entry, ToolTier max_tier, std::span<const std::string> granted) {
  if (entry.tier <= max_tier) return true;
  return std::any_of(granted.begin(), granted.end(), [&](const std::string& name) {
    return canonicalize_tool_call(name, json::object()).name == entry.name;
  });
}

std::expected<json, std::string> tool_defs_for_request(ToolTier max_tier, bool english) {
  const auto names = granted_beyond_tier();
  if (max_tier == ToolTier::Extended && names.empty()) return cached_tool_defs(english);

  const bool scoped = tenant_scoped_tool_set();
  const auto key = cache_key(max_tier, english, names);
  auto& cache = request_cache();
  const auto generation = tool_def_cache_generation();
  if (!scoped) {
    std::shared_lock lock(cache.mu);
    if (!cache.broken)
      if (const auto it = cache.lists.find(key); it != cache.lists.end()) return it->second;
  }

  json list = selected_tool_defs_json(max_tier, names, english);
  append_offered_custom_tools(list);

  if (!scoped) {
    std::unique_lock lock(cache.mu);
    if (!cache.broken && tool_def_cache_generation() == generation) {
      try {
        if (cache.lists.size() >= kRequestToolDefsCacheCapacity) cache.lists.clear();
        cache.lists[key] = list;
      } catch (...) {
        cache.broken = true;
        cache.lists.clear();
      }
    }
  }
  return list;
}

std::size_t request_tool_defs_cache_size() {
  auto& cache = request_cache();
  std::shared_lock lock(cache.mu);
  return cache.lists.size();
}

void clear_request_tool_defs_cache() {
  auto& cache = request_cache();
  std::unique_lock lock(cache.mu);
  if (!cache.broken) cache.lists.clear();
}

void filter_tools_for_current_turn(json& list, const config::AiConfig& config) {
  const auto& context = current_turn_context();
  std::optional<config::AgentCapability> capability;
  if (context && context->agent_id) {
    const auto& capabilities = config.task.agent_capabilities;
    if (const auto it = capabilities.find(*context->agent_id); it != capabilities.end()) capability = it->second;
  }
  filter_tool_defs_for_agent(list, capability, config);
  if (!context || !context->read_only || !list.is_array()) return;
  const auto before = list.size();
  trim_tools_for_read_only_turn(list);
  if (list.size() != before)
    log::info("ai.tools", fmt::format("tool schemas trimmed for read-only turn: {} -> {} items", before, list.size()));
}

void trim_tools_for_read_only_turn(json& list) {
  if (!list.is_array()) return;
  const bool grants_apply = !in_sub_agent_scope();
  std::erase_if(list.get_ref<json::array_t&>(), [&](const json& definition) {
    const auto name = tool_definition_name(definition);
    if (!name) return false;
    const auto canonical = canonical_tool_name(*name);
    if (!is_state_changing_tool(canonical)) return false;
    return !(grants_apply && find_turn_tool_grant(canonical));
  });
}

bool is_state_changing_tool(std::string_view canonical_name) {
  return std::find(std::begin(kStateChangingTools), std::end(kStateChangingTools), canonical_name) !=
         std::end(kStateChangingTools);
}

bool hidden_in_read_only_turn(std::string_view tool_name) {
  const auto& context = current_turn_context();
  if (!context || !context->read_only) return false;
  return is_state_changing_tool(canonical_tool_name(tool_name));
}

}  // namespace zelt::tools
