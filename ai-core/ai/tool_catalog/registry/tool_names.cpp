#include "ai/tool_catalog/registry/tool_names.hpp"

#include <algorithm>
#include <iterator>

#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"

namespace zelt::tools {
namespace {

constexpr LegacyToolRename kLegacyToolRenames[] = {
    {"list_dir", "list_directory"},
    {"run_shell", "run_shell_command"},
    {"run_terminal", "run_shell_command"},
    {"grep_project", "search_in_files"},
    {"code_intel", "search_in_files"},
    {"search_project", "search_files"},
    {"invoke_panel", "invoke_extension"},
    {"report_task_progress", "update_workflow"},
    {"report_execution_plan", "update_workflow"},
};

constexpr ToolAlias kToolAliases[] = {
    {"switch_agent", "session_control", "switch_agent"},
    {"switch_api", "session_control", "switch_api"},
    {"switch_topic", "session_control", "switch_topic"},
    {"new_conversation", "session_control", "new"},
    {"list_skills", "skill", "list"},
    {"load_skill", "skill", "load"},
    {"unload_skill", "skill", "unload"},
    {"reload_skills", "skill", "reload"},
    {"install_skill", "skill_install", "install"},
    {"uninstall_skill", "skill_install", "uninstall"},
    {"list_agents", "list_resources", "agents"},
    {"list_api_profiles", "list_resources", "api_profiles"},
    {"list_security_policies", "list_resources", "security_policies"},
    {"mcp_status", "list_resources", "mcp"},
    {"search_files", "search", "files"},
    {"search_in_files", "search", "content"},
    {"search_conversations", "search", "conversations"},
    {"request_directory_access", "request_access", "directory"},
    {"request_security_permission", "request_access", "security_permission"},
    {"read_files_batch", "read_file", "__batch__"},
    {"bg_shell", "bg_shell", "start"},
    {"check_bg_shell", "bg_shell", "check"},
    {"list_bg_shells", "bg_shell", "list"},
    {"cancel_bg_shell", "bg_shell", "cancel"},
    {"list_backups", "backup", "list"},
    {"restore_backup", "backup", "restore"},
    {"cleanup_backups", "backup", "cleanup"},
    {"delegate_to_agent", "delegate", "delegate"},
    {"control_delegation", "delegate", "control"},
    {"run_workflow", "workflow", "run"},
    {"workflow_list", "workflow", "list"},
    {"workflow_status", "workflow", "status"},
    {"workflow_draft", "workflow", "draft"},
    {"memory_status", "memory_admin", "status"},
    {"memory_index_project", "memory_admin", "index"},
    {"manage_knowledge", "memory_admin", "manage"},
    {"git_diff", "git", "diff"},
    {"git_log", "git", "log"},
    {"git_init", "git", "init"},
    {"git_set_remote", "git", "set_remote"},
    {"save_document", "document", "save"},
    {"export_document", "document", "export"},
    {"new_notebook", "notebook", "new"},
    {"notebook_add_cell", "notebook", "add_cell"},
    {"notebook_remove_cell", "notebook", "remove_cell"},
    {"notebook_run_cell", "notebook", "run_cell"},
    {"notebook_run_all", "notebook", "run_all"},
    {"notebook_interrupt", "notebook", "interrupt"},
    {"notebook_set_cell", "notebook", "set_cell"},
    {"notebook_export", "notebook", "export"},
    {"notebook_summary", "notebook", "summary"},
    {"browser_navigate", "browser", "navigate"},
    {"browser_snapshot", "browser", "snapshot"},
    {"browser_screenshot", "browser", "screenshot"},
    {"browser_act", "browser", "act"},
    {"browser_session", "browser", "session"},
    {"browser_status", "browser", "status"},
    {"parse_tabular", "data_analyze", "parse"},
    {"calculate_statistics", "data_analyze", "stats"},
    {"clean_data", "data_analyze", "clean"},
    {"normalize_data", "data_analyze", "normalize"},
    {"linear_regression", "data_analyze", "regression"},
    {"compose_email", "email", "compose"},
    {"send_email", "email", "send"},
    {"check_email", "email", "check"},
    {"download_email_attachment", "email", "download"},
    {"list_media_apis", "media", "list"},
    {"media_image", "media", "image"},
    {"media_audio", "media", "audio"},
    {"media_video", "media", "video"},
    {"automation_list", "automation", "list"},
    {"automation_status", "automation", "status"},
    {"schedule_ai_task", "automation", "schedule"},
    {"manage_ai_task", "automation", "manage"},
    {"get_self_config", "self_config", "get"},
    {"self_config_audit", "self_config", "audit"},
    {"update_self_config", "self_config", "update"},
    {"update_api_profile", "manage_profile", "api"},
    {"update_agent_soul", "manage_profile", "agent_soul"},
    {"reset_agent_soul", "manage_profile", "reset_soul"},
    {"create_agent", "manage_profile", "agent_create"},
    {"update_agent", "manage_profile", "agent_update"},
    {"delete_agent", "manage_profile", "agent_delete"},
    {"query_database", "database", "query"},
    {"db_execute", "database", "execute"},
    {"new_tab", "tab_control", "new"},
    {"close_tab", "tab_control", "close"},
    {"switch_tab", "tab_control", "switch"},
    {"set_view_mode", "view_setting", "view_mode"},
    {"set_word_wrap", "view_setting", "word_wrap"},
    {"toggle_console", "view_setting", "console"},
    {"save_document_as", "document_io", "save_as"},
    {"reload_document", "document_io", "reload"},
    {"print_document", "document_io", "print"},
    {"count_words", "document_tools", "count_words"},
    {"generate_toc", "document_tools", "toc"},
    {"outline_document", "document_tools", "outline"},
    {"register_custom_tool", "custom_tool", "register"},
    {"unregister_custom_tool", "custom_tool", "unregister"},
};
static_assert(std::size(kToolAliases) == 99);

constexpr std::string_view kSessionControlToolNames[] = {
    "skill",          "ask_user",        "new_topic",        "switch_api",
    "load_skill",     "switch_agent",    "unload_skill",     "switch_topic",
    "skill_install",  "reload_skills",   "install_skill",    "request_access",
    "session_control", "export_document", "uninstall_skill", "new_conversation",
    "request_directory_access", "request_security_permission",
};
static_assert(std::size(kSessionControlToolNames) == 18);

constexpr std::string_view kWatchdogWriteTools[] = {"custom_tool", "database", "mcp_call", "email"};

constexpr ActionConfirmationOverride kActionConfirmationOverrides[] = {
    {"worktree", "status", false},
    {"worktree", "diff", false},
    {"git", "diff", false},
    {"git", "log", false},
    {"forge", "list", false},
    {"forge", "get", false},
    {"bg_shell", "check", false},
    {"bg_shell", "list", false},
    {"bg_shell", "cancel", false},
    {"backup", "list", false},
    {"checkpoint", "list", false},
    {"checkpoint", "preview", false},
    {"checkpoint", "restore", true},
    {"checkpoint", "cleanup", true},
    {"memory_admin", "status", false},
    {"memory_admin", "index", false},
    {"notebook", "summary", false},
    {"browser", "snapshot", false},
    {"browser", "status", false},
    {"automation", "list", false},
    {"automation", "status", false},
    {"self_config", "get", false},
    {"self_config", "audit", false},
    {"self_evolution", "status", false},
    {"self_evolution", "list", false},
    {"self_evolution", "journal", false},
};
static_assert(std::size(kActionConfirmationOverrides) == 26);

constexpr std::string_view kAgentInternalToolNames[] = {
    "update_workflow",          "checkpoint",
    "delegate_to_agent",        "control_delegation",
    "list_agents",              "list_api_profiles",
    "switch_agent",             "switch_api",
    "new_conversation",         "request_directory_access",
    "request_security_permission", "list_security_policies",
    "get_self_config",          "self_config_audit",
    "update_self_config",       "product_help",
    "config_schema",            "apply_config_plan",
    "rollback_config",          "manage_knowledge",
    "load_skill",               "list_skills",
    "unload_skill",             "reload_skills",
    "install_skill",            "uninstall_skill",
    "search_conversations",     "read_logs",
    "worktree",                 "computer",
};
static_assert(std::size(kAgentInternalToolNames) == 30);

bool contains(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

const ToolAlias* find_alias(std::string_view renamed) {
  for (const auto& row : kToolAliases)
    if (row.legacy_name == renamed) return &row;
  return nullptr;
}

}  // namespace

std::span<const LegacyToolRename> legacy_tool_renames() { return kLegacyToolRenames; }
std::span<const ToolAlias> tool_aliases() { return kToolAliases; }
std::span<const std::string_view> session_control_tool_names() { return kSessionControlToolNames; }
std::span<const std::string_view> watchdog_write_tools() { return kWatchdogWriteTools; }
std::span<const ActionConfirmationOverride> action_confirmation_overrides() { return kActionConfirmationOverrides; }
std::span<const std::string_view> agent_internal_tool_names() { return kAgentInternalToolNames; }

std::string_view normalize_legacy_tool_name(std::string_view name) {
  for (const auto& rename : kLegacyToolRenames)
    if (rename.legacy_name == name) return rename.current_name;
  return name;
}

std::string_view canonical_tool_name(std::string_view name) {
  const auto renamed = normalize_legacy_tool_name(name);
  if (const auto* row = find_alias(renamed)) return row->tool;
  return renamed;
}

CanonicalToolCall canonicalize_tool_call(std::string_view name, const nlohmann::json& arguments) {
  const auto renamed = normalize_legacy_tool_name(name);
  const auto* row = find_alias(renamed);
  if (row == nullptr) return {std::string(renamed), arguments};
  CanonicalToolCall call{std::string(row->tool), arguments};
  if (row->action == kBatchAction) return call;
  if (call.arguments.is_object()) {
    if (!call.arguments.contains("action")) call.arguments["action"] = row->action;
  } else {
    call.arguments = nlohmann::json::object({{"action", row->action}});
  }
  return call;
}

bool is_session_control_tool(std::string_view name) {
  return contains(kSessionControlToolNames, normalize_legacy_tool_name(name));
}

bool needs_write_watchdog(std::string_view name) {
  return contains(kWatchdogWriteTools, normalize_legacy_tool_name(name));
}

std::optional<bool> action_confirmation_override(std::string_view tool, std::string_view action) {
  for (const auto& row : kActionConfirmationOverrides)
    if (row.tool == tool && row.action == action) return row.confirm;
  return std::nullopt;
}

int builtin_tool_risk_level(std::string_view name, ToolKind kind) {
  if (name == "mcp_status" || name == "mcp_call") return 2;
  if (contains(kAgentInternalToolNames, name)) return 0;
  if (kind == ToolKind::WebSearch) return 0;
  return 1;
}

std::string tool_names_up_to_tier(ToolTier max_tier, const std::function<bool(const ToolDef&)>& keep) {
  std::string names;
  for (const auto& entry : builtin_tool_catalog()) {
    if (entry.tier > max_tier || (keep && !keep(entry))) continue;
    if (!names.empty()) names += ", ";
    names += entry.name;
  }
  return names;
}

std::string standard_tool_names() { return tool_names_up_to_tier(ToolTier::Standard); }

}  // namespace zelt::tools
