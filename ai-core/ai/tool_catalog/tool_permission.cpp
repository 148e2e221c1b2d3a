#include "ai/tool_catalog/tool_permission.hpp"

#include <fmt/format.h>

#include "ai/tool_catalog/registry/tool_offering_filters.hpp"
#include "log/log.hpp"

namespace zelt::tools {

namespace {

std::string_view class_hint(ToolKind kind) {
  switch (kind) {
    case ToolKind::Read: return kReadPermissionHint;
    case ToolKind::Write: return kWritePermissionHint;
    case ToolKind::AppControl: return kAppControlPermissionHint;
    case ToolKind::Shell: return kShellPermissionHint;
    case ToolKind::WebSearch: return kWebSearchPermissionHint;
  }
  return kUnknownToolPermissionHint;
}

}  // namespace

bool permission_class_enabled(const config::PermissionSet& permissions, ToolKind kind) {
  switch (kind) {
    case ToolKind::Read: return permissions.file.read || permissions.project.read;
    case ToolKind::Write: return permissions.file.write || permissions.project.write;
    case ToolKind::AppControl: return permissions.app.control;
    case ToolKind::Shell: return permissions.system.shell;
    case ToolKind::WebSearch: return permissions.network.web_search;
  }
  return false;
}

bool is_tool_enabled(const config::PermissionSet& permissions, std::string_view tool, const ToolLookup& lookup) {
  if (tool_override_is_deny(permissions, tool)) return false;
  // No Deny of this tool is left, so an entry of exactly this name is an Allow or a Confirm;
  // whether to ask is decided per call, later.
  for (const auto& o : permissions.tool_overrides)
    if (o.tool_name == tool) return true;
  const auto def = lookup(tool);
  if (!def) {
    log::warn("ai.permission", fmt::format("未知工具 `{}`，默认拒绝", tool));
    return false;
  }
  if (const ToolDef* builtin = def->builtin()) return permission_class_enabled(permissions, builtin->kind);
  return permission_class_enabled(permissions, kCustomToolKind);
}

std::string_view permission_hint_for_tool(std::string_view tool, const ToolLookup& lookup) {
  const auto def = lookup(tool);
  if (!def) return kUnknownToolPermissionHint;
  if (const ToolDef* builtin = def->builtin()) return class_hint(builtin->kind);
  return class_hint(kCustomToolKind);
}

}  // namespace zelt::tools
