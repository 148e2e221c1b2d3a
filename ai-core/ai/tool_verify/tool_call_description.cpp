#include "ai/tool_verify/tool_call_description.hpp"

#include <initializer_list>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/permissions/permission_category.hpp"
#include "ai/permissions/tool_call_class.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_verify/call_arguments.hpp"
#include "ai/tool_verify/tool_call_summary.hpp"
#include "base/record/json_values.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "i18n/localisation.hpp"

namespace zelt::verify {
namespace {

using detail::argument;
using detail::is_json_false;
using detail::is_json_true;
using detail::non_empty_text;
using detail::text_argument;
using detail::text_or;
using Args = std::initializer_list<i18n::MessageArg>;

std::optional<std::string> say(const MessageCatalogue& catalogue, std::string_view id, Args args = {}) {
  if (!catalogue.format) return std::nullopt;
  auto text = catalogue.format(id, std::span<const i18n::MessageArg>(args.begin(), args.size()));
  if (text && text->empty()) return std::nullopt;
  return text;
}

// The first message followed directly by the second; none when the first is missing.
std::optional<std::string> then(std::optional<std::string> first, const std::optional<std::string>& second) {
  if (first && second) *first += *second;
  return first;
}

std::optional<std::string> describe_git(const MessageCatalogue& c, const nlohmann::json& args) {
  const auto action = text_or(args, "action", "diff");
  if (action == "log") return say(c, "common-core-git-log");
  if (action == "set_remote") {
    const auto name = text_or(args, "name", "origin");
    const auto url = text_or(args, "url", "?");
    return say(c, "common-core-git-set-remote", {{"name", name}, {"url", url}});
  }
  if (action == "init") return say(c, "common-core-git-init");
  return say(c, "common-core-git-diff");
}

std::optional<std::string> describe_forge(const MessageCatalogue& c, const nlohmann::json& args) {
  const auto action = text_argument(args, "action");
  if (!action || action->size() < 3 || action->size() > 12) return std::nullopt;
  const auto target = detail::number_reference(args).value_or("#?");
  const auto kind = text_or(args, "kind", "issues");
  const auto title = text_or(args, "title", "?");
  if (*action == "get") return say(c, "common-core-forge-get", {{"target", target}});
  if (*action == "list") return say(c, "common-core-forge-list", {{"kind", kind}});
  if (*action == "assign") return say(c, "common-core-forge-assign", {{"target", target}});
  if (*action == "create")
    return say(c, kind == "milestones" ? "common-core-forge-new-milestone" : "common-core-forge-new-issue",
               {{"title", title}});
  if (*action == "comment") return say(c, "common-core-forge-comment", {{"target", target}});
  if (*action == "set_state") return say(c, "common-core-forge-set-state", {{"target", target}});
  if (*action == "create_pr") {
    const auto head = text_or(args, "head", "?");
    const auto base = text_or(args, "base", "?");
    return say(c, "common-core-forge-create-pr", {{"title", title}, {"head", head}, {"base", base}});
  }
  if (*action == "edit_issue") {
    const auto has_title = text_argument(args, "title").has_value();
    const auto body = text_argument(args, "body");
    std::string_view what_id = "common-core-forge-what-nothing";
    if (has_title && body) {
      what_id = body->empty() ? "common-core-forge-what-title-body-clear" : "common-core-forge-what-title-body";
    } else if (body) {
      what_id = body->empty() ? "common-core-forge-what-body-clear" : "common-core-forge-what-body";
    } else if (has_title) {
      what_id = "common-core-forge-what-title";
    }
    const auto what = say(c, what_id);
    if (!what) return std::nullopt;
    return say(c, "common-core-forge-edit", {{"target", target}, {"what", *what}});
  }
  if (*action == "create_repo") {
    const auto ns = text_or(args, "namespace", "?");
    const auto name = text_or(args, "name", "?");
    const auto vis = text_or(args, "visibility", "private");
    auto text = say(c, "common-core-forge-create-repo", {{"ns", ns}, {"name", name}, {"vis", vis}});
    if (!is_json_false(args, "set_origin")) text = then(std::move(text), say(c, "common-core-forge-origin"));
    return then(std::move(text), say(c, "common-core-forge-server-note"));
  }
  if (*action == "delete_issue") {
    const auto expected = text_or(args, "expected_title", "?");
    return say(c, "common-core-forge-delete", {{"target", target}, {"title", expected}});
  }
  return std::nullopt;
}

std::string describe_config_plan(const MessageCatalogue& c, std::string_view name, const nlohmann::json& args) {
  const auto locale = base::ascii_lower(c.locale);
  const bool chinese = locale.size() > 1 && locale.starts_with("zh");
  auto summary = std::string(base::trim_unicode_space(text_or(args, "summary", "")));
  if (summary.empty()) summary = chinese ? "AI 配置变更" : "AI config change";
  if (name == "rollback_config")
    return fmt::format(fmt::runtime(chinese ? "回滚配置计划：{}" : "Rollback config plan: {}"), summary);
  std::size_t count = 0;
  std::vector<std::string_view> paths;
  if (const auto* changes = argument(args, "changes"); changes && changes->is_array()) {
    count = changes->size();
    paths = record::collect_json_strings_by_key(*changes, "path", 6);
  }
  return fmt::format(fmt::runtime(chinese ? "应用配置计划：{}（{} 个字段）\n{}" : "Apply config plan: {} ({} fields)\n{}"),
                     summary, count, fmt::join(paths, ", "));
}

std::optional<std::string> describe_action(const MessageCatalogue& c, std::string_view name,
                                           const nlohmann::json& args) {
  const auto action = text_or(args, "action", "");
  if (name == "backup") {
    if (action == "list") return say(c, "common-core-backup-list");
    if (action == "cleanup") {
      if (is_json_true(args, "all")) return say(c, "common-core-backup-cleanup-all");
      if (const auto path = text_argument(args, "path")) return say(c, "common-core-backup-cleanup-path", {{"path", *path}});
      return say(c, "common-core-backup-cleanup");
    }
    if (action == "restore") {
      auto path = text_argument(args, "path");
      if (!path) path = text_argument(args, "name");
      return say(c, "common-core-backup-restore", {{"path", path.value_or("?")}});
    }
  } else if (name == "database") {
    if (action == "query") return say(c, "common-core-db-query");
    if (action == "execute") {
      const auto sql = text_or(args, "sql", "?");
      return say(c, "common-core-db-write", {{"sql", base::prefix_chars(sql, 60)}});
    }
  } else if (name == "document") {
    if (action == "save") return say(c, "common-core-document-save");
    if (action == "export") {
      const auto format = text_or(args, "format", "?");
      return say(c, "common-core-document-export", {{"format", format}});
    }
  } else if (name == "self_config") {
    if (action == "get") return say(c, "common-core-self-config-get");
    if (action == "audit") return say(c, "common-core-self-config-audit");
    if (action == "update") {
      const auto path = text_or(args, "path", "?");
      return say(c, "common-core-self-config-update", {{"path", path}});
    }
  } else if (name == "manage_profile") {
    if (action == "api") return say(c, "common-core-profile-api");
    if (action == "reset_soul") return say(c, "common-core-profile-reset-soul");
    if (action == "agent_soul") return say(c, "common-core-profile-agent-soul");
  }
  return std::nullopt;
}

std::optional<std::string> describe_by_name(const MessageCatalogue& c, std::string_view name,
                                            const nlohmann::json& args) {
  if (name == "open_file") return say(c, "common-core-tool-open-file", {{"path", text_or(args, "path", "?")}});
  if (name == "write_file") return say(c, "common-core-tool-write", {{"path", text_or(args, "path", "当前文档")}});
  if (name == "send_email") {
    const auto to = text_or(args, "to", "?");
    if (const auto subject = non_empty_text(args, "subject"))
      return say(c, "common-core-tool-send-email-subject", {{"to", to}, {"subject", *subject}});
    return say(c, "common-core-tool-send-email", {{"to", to}});
  }
  if (name == "check_email") return say(c, "common-core-tool-check-email");
  if (name == "open_project") return say(c, "common-core-tool-open-project", {{"path", text_or(args, "path", "?")}});
  if (name == "download_email_attachment") {
    const auto uid = text_or(args, "uid", "?");
    const auto attachment = text_or(args, "attachment", "?");
    return say(c, "common-core-tool-download-email", {{"uid", uid}, {"attachment", attachment}});
  }
  return say(c, tools::lookup_tool_def(name) ? "common-core-tool-generic" : "common-core-tool-unknown", {{"tool", name}});
}

}  // namespace

MessageCatalogue process_message_catalogue(const i18n::LanguageTag& tag) {
  return {tag.text(), [tag](std::string_view id, std::span<const i18n::MessageArg> args) {
            return i18n::format_message(tag, id, args);
          }};
}

std::optional<std::string> describe_tool_call_action(const MessageCatalogue& c, std::string_view name,
                                                     const nlohmann::json& args) {
  // 1-2: the repository tools, falling through to the action pairs when the catalogue has no text.
  if (name == "git") {
    if (auto text = describe_git(c, args)) return text;
  } else if (name == "forge") {
    if (auto text = describe_forge(c, args)) return text;
  } else if (name == "mcp_call") {
    // 3: server tools by their category; final.
    const auto server = non_empty_text(args, "server");
    const auto tool = non_empty_text(args, "tool");
    if (server && tool) {
      static constexpr std::string_view kIds[] = {"common-core-tool-mcp-read", "common-core-tool-mcp-write",
                                                  "common-core-tool-mcp-app", "common-core-tool-mcp-shell",
                                                  "common-core-tool-mcp-web"};
      const auto category = static_cast<std::size_t>(permissions::mcp_tool_category(*server, *tool));
      return say(c, kIds[category < 5 ? category : 0], {{"server", *server}, {"tool", *tool}});
    }
  }
  // 4: the configuration plans, worded without the catalogue.
  if (name == "apply_config_plan" || name == "rollback_config") return describe_config_plan(c, name, args);
  // 5: the administrative action pairs.
  if (auto text = describe_action(c, name, args)) return text;
  // 6: shells, mail client and notebooks; final.
  if (name == "bg_shell" || name == "terminal_command" || name == "run_shell_command")
    return say(c, "common-core-tool-shell", {{"command", text_or(args, "command", "")}});
  if (name == "compose_email") return say(c, "common-core-tool-compose-email", {{"to", text_or(args, "to", "?")}});
  if ((name.size() >= 12 && name.starts_with("notebook_run")) || name == "notebook_interrupt")
    return say(c, "common-core-tool-notebook-run");
  if (name.size() >= 8 && name.starts_with("notebook")) return say(c, "common-core-tool-notebook-modify");
  // 7: access requests; final.
  if (name == "request_directory_access") {
    auto text = say(c, "common-core-tool-request-directory", {{"path", text_or(args, "path", "?")}});
    if (const auto reason = non_empty_text(args, "reason"))
      text = then(std::move(text), say(c, "common-core-tool-request-reason", {{"reason", *reason}}));
    return text;
  }
  if (name == "request_security_permission") {
    const auto policy_text = text_or(args, "policy", "?");
    const auto category = permissions::normalize_permission_category(policy_text);
    const auto label = category ? permissions::permission_category_label(*category) : std::nullopt;
    const auto policy = category.value_or(policy_text);
    auto text = say(c, "common-core-tool-request-permission", {{"policy", policy}, {"label", label.value_or("未知权限")}});
    if (const auto reason = non_empty_text(args, "reason"))
      text = then(std::move(text), say(c, "common-core-tool-request-reason", {{"reason", *reason}}));
    if (is_json_false(args, "persist")) text = then(std::move(text), say(c, "common-core-tool-request-session-only"));
    return text;
  }
  // 8: by the catalogue entry's kind.
  const auto def = tools::lookup_tool_def(name);
  if (def && def->custom()) return say(c, "common-core-tool-shell", {{"command", text_or(args, "command", "")}});
  if (def) {
    using tools::ToolKind;
    switch (def->builtin()->kind) {
      case ToolKind::Read:
        if (name == "check_email" || name == "download_email_attachment") break;
        return say(c, "common-core-tool-read", {{"path", text_or(args, "path", "(当前/项目)")}});
      case ToolKind::Write:
        if (!summarize_action_call(name, args) && name != "write_file" && name != "forge" && name != "git")
          return say(c, "common-core-tool-modify", {{"tool", name}});
        break;
      case ToolKind::AppControl: break;
      case ToolKind::WebSearch: return say(c, "common-core-tool-web", {{"query", text_or(args, "query", "?")}});
      case ToolKind::Shell:
      default: return say(c, "common-core-tool-shell", {{"command", text_or(args, "command", "?")}});
    }
  }
  // 9: by name.
  return describe_by_name(c, name, args);
}

}  // namespace zelt::verify
