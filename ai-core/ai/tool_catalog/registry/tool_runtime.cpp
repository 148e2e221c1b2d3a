#include "ai/tool_catalog/registry/tool_runtime.hpp"

#include <algorithm>
#include <array>

#include "ai/tool_catalog/registry/custom_tool.hpp"

namespace zelt::tools {
namespace {

constexpr std::array<std::string_view, 21> kEditorActionNames = {
    "open_file",          "new_tab",           "close_tab",          "switch_tab",        "save_document",
    "save_document_as",   "open_project",      "set_view_mode",      "print_document",    "terminal_command",
    "toggle_console",     "set_word_wrap",     "reload_document",    "notebook_add_cell", "notebook_remove_cell",
    "notebook_run_cell",  "notebook_run_all",  "notebook_interrupt", "notebook_set_cell", "notebook_export",
    "new_notebook"};

constexpr std::array<std::string_view, 2> kMcpToolNames = {"mcp_call", "mcp_status"};

bool listed_in(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::string_view tool_runtime_name(ToolRuntime runtime) {
  switch (runtime) {
    case ToolRuntime::Local:
      return "Local";
    case ToolRuntime::Ide:
      return "Ide";
    case ToolRuntime::Mcp:
      return "Mcp";
    case ToolRuntime::Plugin:
      return "Plugin";
  }
  return "Local";
}

std::span<const std::string_view> editor_action_names() { return kEditorActionNames; }

ToolRuntime tool_runtime_kind(std::string_view name) {
  if (listed_in(kMcpToolNames, name)) return ToolRuntime::Mcp;
  if (const auto custom = find_custom_tool(name); custom && is_plugin_tool(*custom)) return ToolRuntime::Plugin;
  if (listed_in(kEditorActionNames, name)) return ToolRuntime::Ide;
  return ToolRuntime::Local;
}

}  // namespace zelt::tools
