#include "ai/permissions/mcp_tool_registry.hpp"

#include <mutex>
#include <shared_mutex>

#include "ai/tool_catalog/registry/tool_classes.hpp"

namespace zelt::permissions {

namespace {

std::shared_mutex lookup_mutex;
McpToolLookup installed_lookup;  // guarded by lookup_mutex

}  // namespace

void install_mcp_tool_lookup(McpToolLookup lookup) {
  // The registry's "does this call need confirmation" answer is the same registry seen from the
  // tool registry's side, so one installation serves both.
  tools::McpToolClassifier classifier;
  if (lookup) {
    classifier = [lookup](std::string_view server, std::string_view tool) -> std::optional<bool> {
      const auto entry = lookup(server, tool);
      if (!entry) return std::nullopt;
      return entry->category != ToolCategory::Read;
    };
  }
  tools::install_mcp_tool_classifier(std::move(classifier));
  std::unique_lock lock(lookup_mutex);
  installed_lookup = std::move(lookup);
}

std::optional<McpToolEntry> lookup_mcp_tool_entry(std::string_view server, std::string_view tool) {
  std::shared_lock lock(lookup_mutex);
  if (!installed_lookup) return std::nullopt;
  return installed_lookup(server, tool);
}

}  // namespace zelt::permissions
