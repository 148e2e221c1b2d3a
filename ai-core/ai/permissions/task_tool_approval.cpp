#include "ai/permissions/task_tool_approval.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/permissions/diagnostic_command.hpp"
#include "ai/permissions/shell_command_text.hpp"
#include "ai/permissions/tool_call_class.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/utf8.hpp"

namespace zelt::permissions {

namespace {

using tasks::TaskAutoApproveMode;

const nlohmann::json* member(const nlohmann::json& arguments, const char* key) {
  if (!arguments.is_object()) return nullptr;
  const auto it = arguments.find(key);
  return it == arguments.end() ? nullptr : &*it;
}

bool names_tool(const std::vector<std::string>& list, std::string_view key) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& entry) { return tools::canonical_tool_name(entry) == key; });
}

// A shell command that only reads: a read-only diagnostic, or one of a few reading programs
// without redirection, chaining, substitution or an output option.
bool command_only_reads(const nlohmann::json& arguments) {
  const nlohmann::json* command = member(arguments, "command");
  if (command == nullptr || !command->is_string()) return false;
  std::string lower = command->get<std::string>();
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (is_readonly_diagnostic_command(lower)) return true;
  if (lower.find_first_of("<>\n\r&;`|") != std::string::npos) return false;
  if (lower.find("$(") != std::string::npos || lower.find("--output") != std::string::npos) return false;
  const auto words = base::split_unicode_space(lower);
  if (words.empty()) return false;
  std::string_view program = words[0];
  if (const auto cut = program.find_last_of("/\\"); cut != std::string_view::npos) program.remove_prefix(cut + 1);
  static constexpr std::array<std::string_view, 7> kReaders{"wc", "cat", "cut", "head", "tail", "grep", "file"};
  return std::find(kReaders.begin(), kReaders.end(), program) != kReaders.end();
}

bool call_only_reads(const tasks::TaskRunPolicy& policy, std::string_view tool, std::string_view key,
                     const nlohmann::json& arguments, std::optional<ToolCategory> category,
                     std::optional<std::uint8_t> risk) {
  const bool reading_class =
      (category == ToolCategory::Read || category == ToolCategory::WebSearch) && risk != std::uint8_t{2};
  const bool is_mcp = tools::normalize_legacy_tool_name(tool) == "mcp_call";
  if (reading_class && !(is_mcp && policy.auto_approve != TaskAutoApproveMode::ReadOnly)) return true;
  if (key == "run_shell_command" || key == "terminal_command") return command_only_reads(arguments);
  if (key == "bg_shell") {
    const nlohmann::json* action = member(arguments, "action");
    const nlohmann::json* command = member(arguments, "command");
    const bool listing = action != nullptr && action->is_string() &&
                         (action->get_ref<const std::string&>() == "list" ||
                          action->get_ref<const std::string&>() == "check");
    if (listing && (command == nullptr || !command->is_string())) return true;
    return command_only_reads(arguments);
  }
  return false;
}

}  // namespace

std::optional<std::string> mcp_trust_key(const nlohmann::json& arguments) {
  const nlohmann::json* server = member(arguments, "server");
  const nlohmann::json* tool = member(arguments, "tool");
  if (server == nullptr || tool == nullptr || !server->is_string() || !tool->is_string()) return std::nullopt;
  const std::string& s = server->get_ref<const std::string&>();
  const std::string& t = tool->get_ref<const std::string&>();
  if (!base::is_valid_utf8(s) || !base::is_valid_utf8(t)) return std::nullopt;
  const std::string_view ts = base::trim_unicode_space(s), tt = base::trim_unicode_space(t);
  if (ts.empty() || tt.empty()) return std::nullopt;
  return fmt::format("mcp:{}/{}", ts, tt);
}

TaskToolDecision task_tool_approval(const tasks::TaskRunPolicy& policy, std::string_view tool,
                                    const TrustedToolNames& trusted, const nlohmann::json& arguments) {
  const std::string_view key = tools::canonical_tool_name(tool);
  if (names_tool(policy.tool_denylist, key)) return TaskToolDecision::Ask;
  if (policy.allow_all_tools) return TaskToolDecision::AutoApprove;
  if (names_tool(policy.tool_allowlist, key)) return TaskToolDecision::AutoApprove;

  const std::optional<ToolCategory> category = tool_call_category(tool, arguments);
  const std::optional<std::uint8_t> risk = tool_call_risk(tool, arguments);
  if (call_only_reads(policy, tool, key, arguments, category, risk) &&
      policy.auto_approve != TaskAutoApproveMode::None)
    return TaskToolDecision::AutoApprove;

  const bool configured_or_read_only = policy.auto_approve == TaskAutoApproveMode::ReadOnly ||
                                       policy.auto_approve == TaskAutoApproveMode::Configured;
  if (risk == std::uint8_t{2} && (configured_or_read_only || policy.queue_high_risk))
    return TaskToolDecision::QueueHighRisk;

  switch (policy.auto_approve) {
    case TaskAutoApproveMode::ReadOnly:
    case TaskAutoApproveMode::None: return TaskToolDecision::Ask;
    case TaskAutoApproveMode::All: return TaskToolDecision::AutoApprove;
    case TaskAutoApproveMode::Configured: break;
  }
  if (tools::normalize_legacy_tool_name(tool) == "mcp_call") {
    const auto trust_key = mcp_trust_key(arguments);
    return trust_key && trusted.contains(*trust_key) ? TaskToolDecision::AutoApprove : TaskToolDecision::Ask;
  }
  if (!category) return TaskToolDecision::Ask;
  return trusted.contains(tool_category_name(*category)) ? TaskToolDecision::AutoApprove : TaskToolDecision::Ask;
}

}  // namespace zelt::permissions
