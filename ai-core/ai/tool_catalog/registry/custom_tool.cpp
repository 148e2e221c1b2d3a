#include "ai/tool_catalog/registry/custom_tool.hpp"

#include <exception>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "ai/tool_catalog/registry/tool_def_lists.hpp"

namespace zelt::tools {
namespace {

struct Registry {
  std::shared_mutex mu;
  std::vector<CustomTool> tools;  // guarded by mu
  bool broken = false;            // guarded by mu
};

Registry& registry() {
  static Registry* instance = new Registry();  // lives until the process ends
  return *instance;
}

constexpr std::string_view kPluginPrefix = "plugin:";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

bool is_plugin_tool(const CustomTool& tool) { return tool.source && tool.source->starts_with(kPluginPrefix); }

std::optional<std::string_view> custom_tool_plugin_id(const CustomTool& tool) {
  return plugin_name_of_source(tool.source ? std::optional<std::string_view>(*tool.source) : std::nullopt);
}

std::optional<std::string_view> plugin_name_of_source(std::optional<std::string_view> source) {
  if (!source || source->size() < kPluginPrefix.size() || !source->starts_with(kPluginPrefix)) return std::nullopt;
  std::string_view id = source->substr(kPluginPrefix.size());
  while (!id.empty() && is_space(id.front())) id.remove_prefix(1);
  while (!id.empty() && is_space(id.back())) id.remove_suffix(1);
  if (id.empty()) return std::nullopt;
  return id;
}

std::optional<CustomTool> find_custom_tool(std::string_view name) {
  auto& r = registry();
  std::shared_lock lock(r.mu);
  if (r.broken) return std::nullopt;
  for (const auto& tool : r.tools)
    if (tool.name == name) return tool;
  return std::nullopt;
}

bool visit_custom_tools(const std::function<void(std::span<const CustomTool>)>& visit) {
  auto& r = registry();
  std::shared_lock lock(r.mu);
  if (r.broken) return false;
  visit(r.tools);
  return true;
}

std::expected<void, std::string> replace_custom_tools(std::vector<CustomTool> tools) {
  return update_custom_tools([&](std::vector<CustomTool>& registered) { registered = std::move(tools); });
}

std::expected<void, std::string> update_custom_tools(const std::function<void(std::vector<CustomTool>&)>& change) {
  auto& r = registry();
  std::unique_lock lock(r.mu);
  if (r.broken) return std::unexpected(std::string("锁失败: custom tool registry is broken"));
  try {
    change(r.tools);
  } catch (const std::exception& e) {
    r.broken = true;
    return std::unexpected(fmt::format("锁失败: {}", e.what()));
  }
  // Under the write lock: the registry's lock is always taken before a cache lock.
  invalidate_tool_def_cache();
  return {};
}

}  // namespace zelt::tools
