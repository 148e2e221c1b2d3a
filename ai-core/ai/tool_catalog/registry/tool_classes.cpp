#include "ai/tool_catalog/registry/tool_classes.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/utf8.hpp"

namespace zelt::tools {
namespace {

std::mutex g_classifier_mu;
std::shared_ptr<const McpToolClassifier> g_classifier;  // guarded by g_classifier_mu

std::shared_ptr<const McpToolClassifier> classifier() {
  std::lock_guard lock(g_classifier_mu);
  return g_classifier;
}

// The member's string value trimmed, or the empty text when it is absent or not a string.
std::string_view trimmed_member(const nlohmann::json& arguments, const char* key) {
  if (!arguments.is_object()) return {};
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_string()) return {};
  const auto& text = it->get_ref<const std::string&>();
  if (!base::is_valid_utf8(text)) return text;
  return base::trim_unicode_space(text);
}

std::optional<std::string_view> action_of(const nlohmann::json& arguments) {
  if (!arguments.is_object()) return std::nullopt;
  const auto it = arguments.find("action");
  if (it == arguments.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

// Names whose calls never count as outside actions, whatever their kind.
constexpr std::string_view kNeverExternalActions[] = {
    "bg_shell",       "run_terminal",          "request_access", "update_workflow", "run_shell_command",
    "request_directory_access", "request_security_permission",
};

}  // namespace

int tool_risk_level(std::string_view name) {
  const auto def = lookup_tool_def(name);
  if (!def) return 0;
  if (def->custom()) return 3;
  return builtin_tool_risk_level(normalize_legacy_tool_name(name), def->builtin()->kind);
}

void install_mcp_tool_classifier(McpToolClassifier classifier) {
  auto installed = classifier ? std::make_shared<const McpToolClassifier>(std::move(classifier)) : nullptr;
  std::lock_guard lock(g_classifier_mu);
  g_classifier = std::move(installed);
}

bool mcp_call_needs_confirmation(const nlohmann::json& arguments) {
  const auto server = trimmed_member(arguments, "server");
  const auto tool = trimmed_member(arguments, "tool");
  if (server.empty() || tool.empty()) return true;
  const auto classify = classifier();
  if (!classify) return true;
  return (*classify)(server, tool).value_or(true);
}

bool is_io_read_call(std::string_view name, const nlohmann::json& arguments) {
  const auto renamed = normalize_legacy_tool_name(name);
  if (renamed == "mcp_call") return !mcp_call_needs_confirmation(arguments);
  if (renamed == "mcp_status") return true;
  return tool_risk_level(name) == 2;
}

bool counts_as_external_action(std::string_view name, const nlohmann::json& arguments) {
  const auto renamed = normalize_legacy_tool_name(name);
  if (std::find(std::begin(kNeverExternalActions), std::end(kNeverExternalActions), name) !=
          std::end(kNeverExternalActions) ||
      std::find(std::begin(kNeverExternalActions), std::end(kNeverExternalActions), renamed) !=
          std::end(kNeverExternalActions))
    return false;
  const auto call = canonicalize_tool_call(name, arguments);
  const auto action = action_of(call.arguments);
  if (call.name == "email") return !action || *action == "send";
  if (call.name == "mcp_call") return mcp_call_needs_confirmation(call.arguments);
  if (call.name == "database") return action && *action == "execute";
  const auto def = lookup_tool_def(call.name);
  if (!def || def->builtin() == nullptr) return false;
  const auto kind = def->builtin()->kind;
  return kind == ToolKind::Write || kind == ToolKind::AppControl;
}

bool tool_brings_external_content(std::string_view name) {
  const auto renamed = normalize_legacy_tool_name(name);
  if (renamed == "read_logs" || renamed == "mcp_call") return true;
  const auto def = lookup_tool_def(name);
  if (!def) return false;
  if (def->custom()) return true;
  return def->builtin()->kind == ToolKind::WebSearch;
}

}  // namespace zelt::tools
