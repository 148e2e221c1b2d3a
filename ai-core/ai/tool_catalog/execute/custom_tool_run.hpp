// Running a custom tool (a user's, or a plugin's) as a shell command: the command built from the
// tool's template, and the steps both roads take before it runs (plugin enabled for the tenant,
// dangerous-fragment scan, execution audit, usage count, log line) through the dispatch services.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"
#include "ai/tool_catalog/registry/custom_tool.hpp"

namespace zelt::tools {

// `value` in single-quoted shell form: an embedded ' becomes '\'' so no value becomes shell code.
std::string shell_single_quote(std::string_view value);

// The template with every placeholder "{key}" whose key the arguments hold replaced by the value
// in single-quoted shell form (strings as they are, other JSON values as their JSON text), and
// every "{{key}}" (the form of plugin manifests) by a string value single-quoted or a number or
// boolean as its JSON text (null, arrays and objects leave it). Placeholders of keys the
// arguments lack stay as written; inserted values are never read again as placeholders.
std::string build_custom_tool_command(std::string_view command_template, const nlohmann::json& arguments);

// "plugin" when the tool's source is at least seven bytes and begins with "plugin:", else
// "custom_tool".
std::string_view custom_tool_audit_kind(const CustomTool& tool);

// True when this build can run custom tools (a shell runner is installed).
bool custom_tool_runner_available();

// Runs `tool` under `name` (the dispatch name on the dispatcher's road, the name as received on
// the approved road): a plugin the current tenant has not enabled, or a dangerous command, is
// `Refused`; otherwise audited, counted (a user's tool), logged ("执行自定义工具 `{}`: {}") and run.
// Requires custom_tool_runner_available().
ToolBodyOutcome run_custom_tool(const CustomTool& tool, std::string_view name, const nlohmann::json& arguments,
                                const ToolContext& context);

}  // namespace zelt::tools
