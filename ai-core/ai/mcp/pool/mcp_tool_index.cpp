#include "ai/mcp/pool/mcp_tool_index.hpp"

#include <map>
#include <mutex>

#include "ai/permissions/tool_call_class.hpp"

namespace zelt::mcp {

namespace {

std::mutex g_index_mu;
std::map<std::string, McpToolIndexEntry, std::less<>> g_index;  // guarded by g_index_mu

std::string index_key(std::string_view server, std::string_view tool) {
  std::string key(server);
  key += '/';
  key += tool;
  return key;
}

McpToolRisk risk_of(permissions::ToolCategory category) {
  switch (category) {
    case permissions::ToolCategory::Read: return McpToolRisk::Low;
    case permissions::ToolCategory::Shell: return McpToolRisk::High;
    default: return McpToolRisk::Medium;
  }
}

}  // namespace

std::string_view mcp_tool_risk_name(McpToolRisk risk) {
  switch (risk) {
    case McpToolRisk::Low: return "Low";
    case McpToolRisk::Medium: return "Medium";
    case McpToolRisk::High: return "High";
  }
  return "Medium";
}

void register_mcp_tool_classes(std::string_view server, std::span<const McpToolDescriptor> tools) {
  std::lock_guard lock(g_index_mu);
  for (const auto& tool : tools) {
    const std::uint8_t verb_class = permissions::tool_verb_class(tool.name);
    const auto category = static_cast<permissions::ToolCategory>(verb_class);
    g_index[index_key(server, tool.name)] = McpToolIndexEntry{.server = std::string(server),
                                                              .tool = tool.name,
                                                              .description = tool.description,
                                                              .verb_class = verb_class,
                                                              .risk = risk_of(category),
                                                              .mutating = verb_class != 0};
  }
}

std::optional<McpToolIndexEntry> lookup_mcp_tool_entry(std::string_view server, std::string_view tool) {
  const std::string key = index_key(server, tool);
  std::lock_guard lock(g_index_mu);
  const auto found = g_index.find(key);
  if (found == g_index.end()) return std::nullopt;
  return found->second;
}

void clear_mcp_tool_index() {
  std::lock_guard lock(g_index_mu);
  g_index.clear();
}

void install_mcp_tool_index() {
  permissions::install_mcp_tool_lookup(
      [](std::string_view server, std::string_view tool) -> std::optional<permissions::McpToolEntry> {
        const auto entry = lookup_mcp_tool_entry(server, tool);
        if (!entry) return std::nullopt;
        return permissions::McpToolEntry{.category = entry->category(),
                                         .risk = static_cast<std::uint8_t>(entry->risk),
                                         .needs_approval = entry->mutating};
      });
}

}  // namespace zelt::mcp
