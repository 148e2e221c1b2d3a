#include "ai/permissions/mcp_tool_registry.hpp"

#include <mutex>
#include <shared_mutex>

namespace zelt::permissions {

namespace {

std::shared_mutex lookup_mutex;
McpToolLookup installed_lookup;  // guarded by lookup_mutex

}  // namespace

void install_mcp_tool_lookup(McpToolLookup lookup) {
  std::unique_lock lock(lookup_mutex);
  installed_lookup = std::move(lookup);
}

std::optional<McpToolEntry> lookup_mcp_tool_entry(std::string_view server, std::string_view tool) {
  std::shared_lock lock(lookup_mutex);
  if (!installed_lookup) return std::nullopt;
  return installed_lookup(server, tool);
}

}  // namespace zelt::permissions
