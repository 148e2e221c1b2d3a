#include "ai/permissions/tool_call_key.hpp"

#include <algorithm>
#include <initializer_list>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/permissions/permission_category.hpp"
#include "ai/permissions/tool_call_class.hpp"
#include "base/utf8.hpp"

namespace zelt::permissions {

namespace {

std::string arg_text(const nlohmann::json& arguments, const char* key) {
  if (!arguments.is_object()) return {};
  const auto it = arguments.find(key);
  return it == arguments.end() ? std::string() : json_arg_text(*it);
}

std::string generic_key(std::string_view name, const nlohmann::json& arguments) {
  std::string key = fmt::format("{}:", name);
  if (!arguments.is_object()) return key;
  bool first = true;
  // nlohmann's objects iterate in byte order of their keys.
  for (const auto& [member, value] : arguments.items()) {
    if (!first) key += '&';
    first = false;
    key += fmt::format("{}={}", member, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  return key;
}

bool one_of(std::string_view action, std::initializer_list<std::string_view> actions) {
  return std::find(actions.begin(), actions.end(), action) != actions.end();
}

bool has_outside_effect(std::string_view name, std::string_view action, const nlohmann::json& arguments) {
  if (name == "git") return one_of(action, {"init", "set_remote"});
  if (name == "email") return one_of(action, {"send", "download"});
  if (name == "media") return one_of(action, {"image", "audio", "video"});
  if (name == "backup") return one_of(action, {"restore", "cleanup"});
  if (name == "bg_shell") return !one_of(action, {"list", "check", "cancel"});
  if (name == "database") return action == "execute";
  if (name == "notebook") return one_of(action, {"run_all", "run_cell"});
  if (name == "document" || name == "document_io") return one_of(action, {"save", "export"});
  if (name == "mcp_call") return mcp_call_confirmation_category(arguments) != ToolCategory::Read;
  if (name == "agent_org")
    return one_of(action, {"init",          "veto",           "brief",           "intake",
                           "import",        "update",         "review",          "report",
                           "correct",       "remember",       "withdraw",        "team_create",
                           "team_update",   "team_delete",    "routine_sync",    "resolve_veto",
                           "template_save", "report_delete",  "records_cleanup", "work_item_delete",
                           "secondmate_remove", "secondmate_cancel", "work_item_attempt", "work_item_archive",
                           "secondmate_register", "secondmate_dispatch"});
  if (name == "automation") return one_of(action, {"manage", "schedule"});
  if (name == "self_config") return action == "update";
  if (name == "self_evolution")
    return one_of(action, {"l2", "reject", "propose", "promote", "rollback", "record_ci", "propose_code",
                           "record_merge", "review_proposal", "proposal_worktree", "proposal_worktree_remove"});
  return one_of(name, {"write_file", "vault_note", "copy_website", "download_file", "skill_install", "manage_profile",
                       "request_access", "terminal_command", "run_shell_command"});
}

}  // namespace

std::string json_arg_text(const nlohmann::json& value) {
  if (!value.is_string()) return {};
  const std::string& text = value.get_ref<const std::string&>();
  if (!base::is_valid_utf8(text)) return text;
  return std::string(base::trim_unicode_space(text));
}

std::string tool_call_key(std::string_view name, const nlohmann::json& arguments) {
  if (name == "send_email") {
    return fmt::format("send_email:to={}&subject={}&body={}&html={}&body_file={}", arg_text(arguments, "to"),
                       arg_text(arguments, "subject"), arg_text(arguments, "body"), arg_text(arguments, "html_body"),
                       arg_text(arguments, "body_file"));
  }
  if (name == "check_email") {
    if (std::string uid = arg_text(arguments, "uid"); !uid.empty()) return "check_email:uid=" + uid;
    const bool include_read = arguments.is_object() && arguments.contains("include_read") &&
                              arguments["include_read"].is_boolean() && arguments["include_read"].get<bool>();
    if (include_read) return "check_email:recent:" + arg_text(arguments, "limit");
    return "check_email:unseen";
  }
  if (name == "compose_email")
    return fmt::format("compose_email:to={}&subject={}", arg_text(arguments, "to"), arg_text(arguments, "subject"));
  if (name == "update_workflow") {
    std::string step_id = arg_text(arguments, "step_id");
    if (arguments.is_object() && arguments.contains("step_id") && arguments["step_id"].is_number())
      step_id = arguments["step_id"].dump();
    return fmt::format("update_workflow:{}/{}/{}/{}/{}", arg_text(arguments, "mode"), arg_text(arguments, "action"),
                       step_id, arg_text(arguments, "task_id"), arg_text(arguments, "title"));
  }
  if (name == "download_email_attachment") {
    return fmt::format("download_email_attachment:uid={}&att={}", arg_text(arguments, "uid"),
                       arg_text(arguments, "attachment"));
  }
  if (name == "request_security_permission") {
    const std::string policy = arg_text(arguments, "policy");
    return "request_security_permission:" + normalize_permission_category(policy).value_or(policy);
  }
  return generic_key(name, arguments);
}

std::optional<std::string> side_effect_call_key(std::string_view name, const nlohmann::json& arguments) {
  const std::string action = arg_text(arguments, "action");
  if (!has_outside_effect(name, action, arguments)) return std::nullopt;
  return tool_call_key(name, arguments);
}

}  // namespace zelt::permissions
