#include "ai/tool_verify/tool_call_summary.hpp"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/permissions/tool_call_class.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "ai/tool_verify/call_arguments.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::verify {
namespace {

using detail::is_json_false;
using detail::is_json_true;
using detail::non_empty_text;
using detail::number_reference;
using detail::text_argument;
using detail::text_or;

std::string forge_edit_what(const nlohmann::json& arguments) {
  const auto title = text_argument(arguments, "title");
  const auto body = text_argument(arguments, "body");
  if (title && body) return body->empty() ? "标题与正文（**正文清空**）" : "标题与正文";
  if (body) return body->empty() ? "正文（**清空**）" : "正文（标题保持不变）";
  if (title) return "标题（正文保持不变）";
  return "(什么都没给)";
}

std::string mcp_summary(permissions::ToolCategory category, std::string_view server, std::string_view tool) {
  using permissions::ToolCategory;
  std::string_view form = "MCP 读取 {}/{}";
  switch (category) {
    case ToolCategory::Write: form = "MCP 写入 {}/{}"; break;
    case ToolCategory::AppControl: form = "MCP 应用控制 {}/{}"; break;
    case ToolCategory::Shell: form = "MCP 命令执行 {}/{}"; break;
    case ToolCategory::WebSearch: form = "MCP 联网搜索 {}/{}"; break;
    default: break;
  }
  return fmt::format(fmt::runtime(form), server, tool);
}

std::string permission_request_text(const nlohmann::json& arguments) {
  const auto policy = text_or(arguments, "policy", "?");
  const auto category = permissions::normalize_permission_category(policy);
  const auto label = category ? permissions::permission_category_label(*category) : std::nullopt;
  auto text = fmt::format("申请权限: {}（{}）", category.value_or(policy), label.value_or("未知权限"));
  if (const auto reason = non_empty_text(arguments, "reason")) text += fmt::format(" — {}", *reason);
  if (is_json_false(arguments, "persist")) text += "（仅本会话）";
  return text;
}

bool is_notebook_run(std::string_view name) {
  return (name.size() >= 12 && name.starts_with("notebook_run")) || name == "notebook_interrupt";
}

std::string summarize_by_kind(const tools::ToolDef& def, std::string_view name, const nlohmann::json& arguments) {
  using tools::ToolKind;
  switch (def.kind) {
    case ToolKind::Read:
      if (name == "check_email") return "检查 IMAP 未读邮件";
      if (name == "download_email_attachment")
        return fmt::format("下载邮件 UID {} 附件 {}", text_or(arguments, "uid", "?"), text_or(arguments, "attachment", "?"));
      return fmt::format("读取 {}", text_or(arguments, "path", "(当前/项目)"));
    case ToolKind::Write:
      if (name == "git") return summarize_git_call(arguments);
      if (name == "forge") return summarize_forge_call(arguments);
      if (name == "write_file") return fmt::format("写入 {}", text_or(arguments, "path", "当前文档"));
      if (auto text = summarize_action_call(name, arguments)) return std::move(*text);
      return fmt::format("{}：修改内容", name);
    case ToolKind::AppControl: {
      if (name == "send_email") {
        const auto to = text_or(arguments, "to", "?");
        if (const auto subject = non_empty_text(arguments, "subject"))
          return fmt::format("发送邮件至 {} · 主题: {}", to, *subject);
        return fmt::format("发送邮件至 {}", to);
      }
      if (name == "compose_email") return fmt::format("打开邮件客户端 → {}", text_or(arguments, "to", "?"));
      if (name == "terminal_command" || name == "run_shell_command")
        return fmt::format("执行: {}", text_or(arguments, "command", ""));
      if (is_notebook_run(name)) return "运行或中断 Notebook 代码";
      if (name.starts_with("notebook")) return "修改 Notebook";
      if (name == "open_file") return fmt::format("打开 {}", text_or(arguments, "path", "?"));
      if (name == "open_project") return fmt::format("打开项目 {}", text_or(arguments, "path", "?"));
      if (name == "request_directory_access") {
        auto text = fmt::format("申请目录授权: {}", text_or(arguments, "path", "?"));
        if (const auto reason = non_empty_text(arguments, "reason")) text += fmt::format(" — {}", *reason);
        return text;
      }
      if (name == "request_security_permission") return permission_request_text(arguments);
      return std::string(def.description);
    }
    case ToolKind::WebSearch:
      return fmt::format("联网搜索 · {} · 「{}」", search_provider_label(detail::argument(arguments, "provider")
                                                                         ? *detail::argument(arguments, "provider")
                                                                         : nlohmann::json()),
                         text_or(arguments, "query", "?"));
    case ToolKind::Shell:
    default:
      return fmt::format("执行: {}", text_or(arguments, "command", ""));
  }
}

}  // namespace

std::string_view risk_word(std::uint8_t risk) {
  if (risk == 0) return "低";
  if (risk == 1) return "中";
  return "高";
}

std::string_view search_provider_label(const nlohmann::json& provider) {
  static constexpr std::array<std::string_view, 9> kNames = {
      "DuckDuckGo（免密钥）", "Brave Search", "Bing Web Search", "Google 自定义搜索", "Serper（Google）",
      "DeepSeek 搜索（按次计费）", "arXiv 论文", "Semantic Scholar", "PubMed 医学文献"};
  // The spellings a model writes for each provider, lower-cased with "-" and blanks as "_".
  static constexpr std::array<std::pair<std::string_view, std::size_t>, 22> kSpellings = {{
      {"duckduckgo", 0}, {"duck_duck_go", 0}, {"ddg", 0}, {"brave", 1}, {"brave_search", 1}, {"bing", 2},
      {"bing_web_search", 2}, {"google", 3}, {"google_cse", 3}, {"googlecse", 3}, {"serper", 4},
      {"deepseek", 5}, {"deep_seek", 5}, {"arxiv", 6}, {"semantic_scholar", 7}, {"semanticscholar", 7},
      {"s2", 7}, {"pubmed", 8}, {"pub_med", 8}, {"duck", 0}, {"google_search", 3}, {"deepseek_search", 5}}};
  if (!provider.is_string()) return "默认平台";
  auto word = base::ascii_lower(base::trim_unicode_space(provider.get_ref<const std::string&>()));
  for (auto& c : word) {
    if (c == '-' || c == ' ') c = '_';
  }
  for (const auto& [spelling, index] : kSpellings) {
    if (word == spelling) return kNames[index];
  }
  return "默认平台";
}

std::string summarize_git_call(const nlohmann::json& arguments) {
  const auto action = text_or(arguments, "action", "diff");
  if (action == "log") return "查看提交记录";
  if (action == "set_remote")
    return fmt::format("⚠ 设置远端 {} → {}", text_or(arguments, "name", "origin"), text_or(arguments, "url", "(缺地址)"));
  if (action == "init") return "初始化 git 仓库";
  return "查看变更";
}

std::string summarize_forge_call(const nlohmann::json& arguments) {
  const auto action = text_or(arguments, "action", "?");
  const auto kind = text_or(arguments, "kind", "issues");
  const auto number = number_reference(arguments).value_or("(缺编号)");
  const auto title = text_or(arguments, "title", "(无标题)");
  if (action == "get") return fmt::format("查看协作面条目 {}", number);
  if (action == "list") return fmt::format("列出协作面条目（{}）", kind);
  if (action == "assign") return fmt::format("认领 / 指派协作面条目 {}", number);
  if (action == "create") return fmt::format("新建{}：{}", kind == "milestones" ? "里程碑" : "issue", title);
  if (action == "comment") return fmt::format("评论协作面条目 {}", number);
  if (action == "set_state") return fmt::format("关闭或重开协作面条目 {}", number);
  if (action == "create_pr")
    return fmt::format("新建 PR·MR「{}」（{} → {}）", title, text_or(arguments, "head", "?"), text_or(arguments, "base", "?"));
  if (action == "edit_issue") return fmt::format("编辑 {}：{}", number, forge_edit_what(arguments));
  if (action == "create_repo")
    return fmt::format("⚠ 在远端**新建仓库**：{} / {}（{}）{}（服务器按项目远端/凭据自动定）",
                       text_or(arguments, "namespace", "(按远端/上次用过自动选)"), text_or(arguments, "name", "(缺名字)"),
                       text_or(arguments, "visibility", "private"),
                       is_json_false(arguments, "set_origin") ? "" : "；并把本地 origin 指过去");
  if (action == "delete_issue")
    return fmt::format("⚠ **删除** {}「{}」（**不可逆**）", number, text_or(arguments, "expected_title", "(缺 expected_title)"));
  return fmt::format("协作面 {}", action);
}

std::optional<std::string> summarize_action_call(std::string_view name, const nlohmann::json& arguments) {
  const auto action = text_or(arguments, "action", "");
  if (name == "backup") {
    if (action == "list") return "列出备份快照";
    if (action == "cleanup") {
      if (is_json_true(arguments, "all")) return "⚠ 删除**全部**备份快照（整个 .zelt-agent/backups/ 目录）";
      if (const auto path = text_argument(arguments, "path")) return fmt::format("⚠ 删除备份快照 {}", *path);
      return "清理备份快照";
    }
    if (action == "restore") {
      auto target = text_argument(arguments, "path");
      if (!target) target = text_argument(arguments, "name");
      return fmt::format("⚠ 从备份恢复 {}（会覆盖当前文件）", target.value_or("(未指定)"));
    }
  } else if (name == "database") {
    if (action == "query") return "数据库只读查询";
    if (action == "execute")
      return fmt::format("⚠ 数据库写操作: {}", base::prefix_chars(text_or(arguments, "sql", "(缺 sql)"), 60));
  } else if (name == "document") {
    if (action == "save") return "保存当前文档";
    if (action == "export") return fmt::format("导出文档（{}）", text_or(arguments, "format", "默认格式"));
  } else if (name == "self_config") {
    if (action == "get") return "读取 AI 配置（密钥脱敏）";
    if (action == "audit") return "查看自配置审计日志";
    if (action == "update") return fmt::format("⚠ 修改 AI 自身配置 {}", text_or(arguments, "path", "(未指定)"));
  } else if (name == "manage_profile") {
    if (action == "api") return "⚠ 修改 API 档案（模型 / 地址 / 密钥）";
    if (action == "agent_soul") return "⚠ 修改 Agent 人格";
    if (action == "reset_soul") return "⚠ 重置 Agent 人格";
  }
  return std::nullopt;
}

ToolCallSummary summarize_tool_call(std::string_view name, const nlohmann::json& arguments) {
  if (name == "mcp_call") {
    const auto server = non_empty_text(arguments, "server");
    const auto tool = non_empty_text(arguments, "tool");
    if (server && tool)
      return {permissions::mcp_tool_risk(*server, *tool),
              mcp_summary(permissions::mcp_tool_category(*server, *tool), *server, *tool)};
  }
  const auto def = tools::lookup_tool_def(name);
  if (!def) return {2, fmt::format("未知工具 {}", name)};
  if (def->custom()) return {2, fmt::format("执行: {}", text_or(arguments, "command", ""))};
  const auto& entry = *def->builtin();
  return {static_cast<std::uint8_t>(entry.risk), summarize_by_kind(entry, entry.name, arguments)};
}

bool call_marked_sensitive(std::string_view raw_name, const nlohmann::json& raw_arguments) {
  const auto call = tools::canonicalize_tool_call(raw_name, raw_arguments);
  const auto& arguments = call.arguments;
  if (const auto action = text_argument(arguments, "action")) {
    if (const auto marked = tools::action_confirmation_override(call.name, *action)) return *marked;
  }
  if (call.name == "mcp_call") {
    const auto server = non_empty_text(arguments, "server");
    const auto tool = non_empty_text(arguments, "tool");
    if (server && tool) return permissions::mcp_tool_needs_approval(*server, *tool);
  }
  const auto def = tools::lookup_tool_def(call.name);
  if (!def || def->custom()) return true;
  if (def->builtin()->confirm) return true;
  if (call.name == "invoke_extension" && text_argument(arguments, "extension_id") == std::string_view("email")) {
    const auto action = text_argument(arguments, "action").value_or("");
    return base::trim_unicode_space(action.substr(0, action.find(':'))) == "send";
  }
  return false;
}

bool tool_call_is_sensitive(std::string_view raw_name, const nlohmann::json& raw_arguments,
                            const config::PermissionSet& permission_set, const permissions::SessionGrants* grants,
                            const SandboxCommandApproval* sandbox) {
  const auto call = tools::canonicalize_tool_call(raw_name, raw_arguments);
  const auto& arguments = call.arguments;
  if (call.name == "bg_shell" || call.name == "terminal_command" || call.name == "run_shell_command") {
    if (const auto command = text_argument(arguments, "command")) {
      // Without the sandbox's answer the command is taken to run on the host and to need approval.
      if (!sandbox || !*sandbox || (*sandbox)(*command)) return true;
      return call_marked_sensitive(call.name, arguments);
    }
  }
  if (call.name == "request_access" && text_argument(arguments, "action") == std::string_view("security_permission")) {
    if (const auto policy = text_argument(arguments, "policy")) {
      const auto category = permissions::normalize_permission_category(*policy).value_or(std::string(*policy));
      if (permissions::permission_set_has(permission_set, category, grants)) return false;
    }
  }
  return call_marked_sensitive(call.name, arguments);
}

}  // namespace zelt::verify
