// Whether the model may use a tool at all, from the user's permission switches, before any
// per-call confirmation; and the sentence that tells the model which switch would make a tool
// available. The dispatcher refuses a disabled tool with a text ending in the hint; the approved
// call executor, the turn context, the tenant policy and the notebook writer ask the same test.
// Pure reads of the settings and the given lookup; any thread.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "ai/config/permission_settings.hpp"
#include "ai/tool_catalog/registry/tool_def.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"

namespace zelt::tools {

// What a tool name stands for: a catalogue entry, a custom tool or nothing. The dispatcher passes
// `lookup_tool_def`; tests pass their own catalogue.
using ToolLookup = std::function<std::optional<ToolDefRef>(std::string_view name)>;

// The hints, one per permission class, and the general one for a name no tool has.
inline constexpr std::string_view kReadPermissionHint = "请在 AI 设置 → 权限 中开启「文件读取」。";
inline constexpr std::string_view kWritePermissionHint = "请在 AI 设置 → 权限 中开启「文件写入」，或请用户手动操作。";
inline constexpr std::string_view kAppControlPermissionHint =
    "请在 AI 设置 → 权限 中开启「应用控制」，或请用户手动操作。";
inline constexpr std::string_view kShellPermissionHint =
    "请在 AI 设置 → 权限 中开启「Shell 执行」；使用 sudo 时另需开启「Sudo」并配置密码或 sudoers NOPASSWD。";
inline constexpr std::string_view kWebSearchPermissionHint = "请在 AI 设置 → 权限 中开启「联网搜索」。";
inline constexpr std::string_view kUnknownToolPermissionHint = "请用户在 AI 设置 → 权限 中检查相应权限。";

// Whether the switch of `kind` is on: Read by file.read or project.read, Write by file.write or
// project.write, AppControl by app.control, Shell by system.shell, WebSearch by
// network.web_search.
bool permission_class_enabled(const config::PermissionSet& permissions, ToolKind kind);

// True when `tool` is enabled: false when any Deny override names the same consolidated tool
// (under any of its names); else true when an override of exactly this name exists (Allow or
// Confirm; an override under an alias does not count); else the switch of the catalogue entry's
// class, system.shell for a custom tool; a name no tool has is refused and logged
// ("未知工具 `{tool}`，默认拒绝", WARN under ai.permission) on every call.
bool is_tool_enabled(const config::PermissionSet& permissions, std::string_view tool, const ToolLookup& lookup);

// The hint of the catalogue entry's class, the shell hint for a custom tool, the general hint for
// a name no tool has.
std::string_view permission_hint_for_tool(std::string_view tool, const ToolLookup& lookup);

}  // namespace zelt::tools
