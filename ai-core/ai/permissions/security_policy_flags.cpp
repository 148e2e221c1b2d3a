#include "ai/permissions/security_policy_flags.hpp"

#include <nlohmann/json.hpp>

#include "ai/permissions/shell_command_policy.hpp"
#include "ai/permissions/tool_call_class.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/utf8.hpp"

namespace zelt::permissions {

namespace {

const std::string* string_argument(const nlohmann::json& arguments, const char* key) {
  if (!arguments.is_object()) return nullptr;
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

std::string_view trimmed(const std::string& text) {
  return base::is_valid_utf8(text) ? base::trim_unicode_space(text) : std::string_view(text);
}

bool shell_policy_flags(const nlohmann::json& arguments, const SecurityPolicyContext& context) {
  const std::string* command = string_argument(arguments, "command");
  if (command == nullptr) return false;
  const auto verdict =
      check_shell_command_policy(*command, context.permissions, context.session_grants, context.bare);
  // Hints alone do not flag: inside a sandbox the policy only warns, and the warnings reach the
  // user with the confirmation the shell tools ask for anyway.
  return !verdict.has_value();
}

}  // namespace

std::optional<std::string> security_policy_refusal(std::string_view name, const nlohmann::json& raw_arguments,
                                                   const SecurityPolicyContext& context) {
  const tools::CanonicalToolCall call = tools::canonicalize_tool_call(name, raw_arguments);
  if (call.name != "bg_shell" && call.name != "terminal_command" && call.name != "run_shell_command")
    return std::nullopt;
  const std::string* command = string_argument(call.arguments, "command");
  if (command == nullptr) return std::nullopt;
  // The sandboxed form refuses only what no execution boundary makes acceptable.
  const auto verdict = check_shell_command_policy(*command, context.permissions, context.session_grants, false);
  if (verdict) return std::nullopt;
  return verdict.error().message;
}

bool security_policy_flags_call(std::string_view name, const nlohmann::json& raw_arguments,
                                const SecurityPolicyContext& context) {
  const tools::CanonicalToolCall call = tools::canonicalize_tool_call(name, raw_arguments);
  const nlohmann::json& arguments = call.arguments;
  const std::string_view tool = call.name;
  const std::string* action = string_argument(arguments, "action");

  if (tool == "bg_shell" || tool == "terminal_command" || tool == "run_shell_command") {
    if (shell_policy_flags(arguments, context)) return true;
  }
  if (tool == "request_access" && action != nullptr && *action == "security_permission") {
    if (const std::string* policy = string_argument(arguments, "policy")) {
      const std::string category = normalize_permission_category(*policy).value_or(*policy);
      if (permission_set_has(context.permissions, category, context.session_grants)) return false;
    }
  }
  if (action != nullptr) {
    if (auto rule = tools::action_confirmation_override(tool, *action)) return *rule;
  }
  if (tool == "mcp_call") {
    const std::string* server = string_argument(arguments, "server");
    const std::string* server_tool = string_argument(arguments, "tool");
    if (server == nullptr || server_tool == nullptr || trimmed(*server).empty() || trimmed(*server_tool).empty())
      return true;
    return mcp_tool_needs_approval(trimmed(*server), trimmed(*server_tool));
  }
  if (tool == "invoke_extension") {
    const std::string* extension = string_argument(arguments, "extension_id");
    if (extension == nullptr || *extension != "email" || action == nullptr) return false;
    const std::string verb = action->substr(0, action->find(':'));
    return trimmed(verb) == "send";
  }
  const auto def = tools::lookup_tool_def(tool);
  if (!def) return true;
  if (const tools::ToolDef* builtin = def->builtin()) return builtin->confirm;
  return tools::kCustomToolConfirm;
}

}  // namespace zelt::permissions
