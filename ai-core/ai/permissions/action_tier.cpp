#include "ai/permissions/action_tier.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include <fmt/format.h>

#include "ai/permissions/diagnostic_command.hpp"
#include "ai/permissions/shell_write_targets.hpp"
#include "ai/permissions/write_guard.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/lexical_path.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "base/text_find.hpp"

namespace zelt::permissions {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNetworkReason = "网络/密钥/第三方操作";
constexpr std::array<std::string_view, 4> kBuiltinProtected = {".git", ".zelt-agent/secrets", "pelora-permissions.toml",
                                                               ".zelt-agent/permissions.toml"};

using base::starts_with;
using base::contains;
bool is_one_of(std::string_view word, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), word) != set.end();
}

TierVerdict verdict(ActionTier tier, std::string_view reason) {
  return TierVerdict{std::string(reason), std::string(action_tier_name(tier)), false, tier};
}
TierVerdict network() { return verdict(ActionTier::L3, kNetworkReason); }
TierVerdict irreversible() { return verdict(ActionTier::L4, "不可逆/高风险动作"); }

// Whether `path` begins with every component of `prefix`.
bool path_starts_with(const fs::path& path, const fs::path& prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p)
    if (p == path.end() || *p != *q) return false;
  return true;
}

// A scope entry as components: "." and a trailing separator dropped.
fs::path entry_path(std::string_view entry) { return base::normalize_path_lexically(fs::path(std::string(entry))); }

std::string_view program_of(std::string_view word) {
  const auto cut = word.find_last_of("/\\");
  return cut == std::string_view::npos ? word : word.substr(cut + 1);
}

TierVerdict catalogue_rule(std::string_view name) {
  const auto def = tools::lookup_tool_def(name);
  if (def && def->builtin()) {
    const auto* entry = def->builtin();
    if (entry->kind == tools::ToolKind::Read)
      return entry->risk == tools::ToolRisk::Low ? verdict(ActionTier::L0, "只读低风险")
                                                  : verdict(ActionTier::L3, "只读但含敏感/外部副作用");
    if (entry->risk != tools::ToolRisk::High) return verdict(ActionTier::L3, "未分类工具");
  }
  return verdict(ActionTier::L4, "未知或高风险工具");
}

std::optional<TierVerdict> path_rule(std::string_view name, const nlohmann::json& args, const ActionTierContext& ctx) {
  const auto argument = [&](const char* key) -> const nlohmann::json* {
    return args.is_object() && args.contains(key) ? &args[key] : nullptr;
  };
  const nlohmann::json* chosen = argument("path");
  if (!chosen && name != "notebook") chosen = argument("file");
  if (!chosen || !chosen->is_string()) {
    if (name == "document_tools" || name == "notebook") return std::nullopt;
    return verdict(ActionTier::L3, "写操作缺少可判定路径");
  }
  const std::string target(base::trim_unicode_space(chosen->get_ref<const std::string&>()));

  if (!contains(target, "..") && is_worklog_target(target) && !is_in_credentials_dir(target))
    return verdict(ActionTier::L1, "工作日志写入");
  if (!ctx.project_root) return verdict(ActionTier::L3, "没有项目根，无法判定写入范围");
  const auto root = base::normalize_path_lexically(*ctx.project_root, base::LeadingParent::Fail);
  if (!root) return verdict(ActionTier::L4, "项目根无法规范化");
  if (starts_with(target, "~") || starts_with(target, "$HOME")) return verdict(ActionTier::L4, "项目外/主目录写入");

  fs::path relative;
  const fs::path given(target);
  if (given.is_absolute()) {
    const auto normal = base::normalize_path_lexically(given, base::LeadingParent::Fail);
    if (!normal) return verdict(ActionTier::L4, "路径越出项目根");
    if (!path_starts_with(*normal, *root)) return verdict(ActionTier::L4, "项目外写入");
    relative = normal->lexically_relative(*root);
    if (relative == ".") relative.clear();
  } else {
    const auto normal = base::normalize_path_lexically(given, base::LeadingParent::Fail);
    if (!normal) return verdict(ActionTier::L4, "路径含无法解析的 `..`");
    if (normal->empty()) return verdict(ActionTier::L4, "空写入路径");
    relative = *normal;
  }

  std::vector<std::string> protected_paths = ctx.project_permissions.protected_paths;
  for (const auto builtin : kBuiltinProtected)
    if (std::find(protected_paths.begin(), protected_paths.end(), builtin) == protected_paths.end())
      protected_paths.emplace_back(builtin);
  for (const auto& entry : protected_paths) {
    const auto protected_path = entry_path(entry);
    if (protected_path.empty()) continue;
    if (path_starts_with(relative, protected_path) || path_starts_with(given, protected_path))
      return TierVerdict{fmt::format("命中保护路径 `{}`", entry), "protected_path", true, ActionTier::L4};
  }
  for (const auto& entry : ctx.project_permissions.allowed_paths) {
    const auto allowed = entry_path(entry);
    if (allowed.empty() || path_starts_with(relative, allowed)) return verdict(ActionTier::L1, "项目内写入");
  }
  return verdict(ActionTier::L4, "不在 allowed_paths 内");
}

std::string_view first_line(std::string_view raw) {
  auto line = raw.substr(0, raw.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The lines of `raw` after the first, each without its line break and trimmed.
std::vector<std::string_view> later_lines(std::string_view raw) {
  std::vector<std::string_view> out;
  auto at = raw.find('\n');
  while (at != std::string_view::npos) {
    const auto next = raw.find('\n', at + 1);
    out.push_back(base::trim_unicode_space(raw.substr(at + 1, next == std::string_view::npos ? next : next - at - 1)));
    at = next;
  }
  return out;
}

bool heredoc_accepted(std::string_view line, std::string_view raw) {
  const auto first = line.find("<<");
  if (first == std::string_view::npos || line.find("<<", first + 2) != std::string_view::npos) return false;
  const auto delimiter = heredoc_delimiter(line);
  if (!delimiter) return false;
  const auto lines = later_lines(raw);
  const auto end = std::find(lines.begin(), lines.end(), *delimiter);
  return end != lines.end() && std::all_of(end + 1, lines.end(), [](std::string_view l) { return l.empty(); });
}

// A single-line (or here-document) append to the work log.
bool worklog_append(std::string_view raw) {
  const auto line = base::trim_unicode_space(first_line(raw));
  if (line.empty()) return false;
  for (const std::string_view bad : {"$(", "`", ";", "&&", "||", "|"})
    if (contains(line, bad)) return false;
  const auto words = base::split_unicode_space(line);
  if (words.empty()) return false;
  const auto program = program_of(words[0]);
  if (!is_one_of(program, {"cat", "tee", "echo", "printf"})) return false;
  if (contains(line, "<<")) {
    if (!heredoc_accepted(line, raw)) return false;
  } else if (contains(raw, "\n")) {
    return false;
  }
  if (!contains(line, ">>") && !(program == "tee" && contains(line, " -a"))) return false;
  const auto writes = check_shell_write_targets(line);
  return !writes.unresolved && !writes.targets.empty() && all_worklog_targets(writes.targets);
}

TierVerdict shell_rule(const nlohmann::json& args, const ActionTierContext& ctx) {
  std::string raw;
  if (args.is_object() && args.contains("command") && args["command"].is_string())
    raw = args["command"].get<std::string>();
  const auto norm = collapse_whitespace(raw);
  const auto lower = base::ascii_lower(norm);
  if (base::trim_unicode_space(lower).empty()) return verdict(ActionTier::L3, "空命令");

  for (const std::string_view prefix : {"pelora-ops ", "pelora-ops.exe "}) {
    if (!starts_with(norm, prefix)) continue;
    const auto rest = base::split_unicode_space(std::string_view(norm).substr(prefix.size()));
    const std::string_view word = rest.empty() ? std::string_view() : rest.front();
    if (is_one_of(word, {"disk", "logs", "check", "status", "pkg-check", "config-check", "service-status"}))
      return verdict(ActionTier::L1, "受限运维只读");
    if (is_one_of(word, {"restart", "rollback", "config-apply"})) return verdict(ActionTier::L2, "受限运维变更（opsd 审批）");
    return verdict(ActionTier::L3, "受限运维其它动作");
  }

  static constexpr std::string_view kDestructive[] = {
      "rm -rf",   "rm -fr",      "rm -r ",        "sudo ",          "doas ",          "pkexec ",     "su -",
      "/usr/bin/sudo ", "/bin/sudo ", "git push", "git reset --hard", "git clean -f", "git clean -x",
      "git checkout -- ", "git restore", "mkfs",  "dd if=",         "shutdown",       "reboot",      "drop table",
      "truncate table", "deploy ", "kubectl delete", "terraform apply", "docker push", "npm publish",
      "cargo publish", "| sh",     "| bash",        "curl |",         "wget |"};
  for (const auto pattern : kDestructive)
    if (contains(lower, pattern)) return verdict(ActionTier::L4, "破坏性/不可逆命令");

  static constexpr std::string_view kNetworkStarts[] = {
      "curl ",        "wget ",        "ssh ",         "scp ",         "npx ",          "git clone ",
      "npm i ",       "npm install",  "pnpm add",     "pnpm install", "pnpm dlx",      "yarn add",
      "pip install",  "pip3 install", "python -m pip install", "cargo install", "brew install", "apt install",
      "apt-get install", "go get ",   "gem install",  "composer require", "docker pull", "docker run"};
  for (const auto start : kNetworkStarts)
    if (starts_with(lower, start)) return verdict(ActionTier::L3, "网络/安装命令");

  if (worklog_append(raw)) return verdict(ActionTier::L1, "工作日志追加");

  if (!contains(raw, "\n") && !contains(raw, "\r") && is_readonly_diagnostic_command(lower))
    return verdict(ActionTier::L1, "只读诊断命令");

  if (raw.find_first_of("&;><|`\n\r") != std::string::npos || contains(raw, "$("))
    return verdict(ActionTier::L3, "命令不在白名单");
  for (const auto& entry : ctx.project_permissions.allowed_commands) {
    const auto allowed = collapse_whitespace(entry);
    if (allowed.empty()) continue;
    if (norm == allowed || starts_with(norm, allowed + " ")) return verdict(ActionTier::L2, "命令在 allowlist");
  }
  return verdict(ActionTier::L3, "命令不在白名单");
}

}  // namespace

std::string_view action_tier_name(ActionTier tier) {
  switch (tier) {
    case ActionTier::L0: return "l0_readonly";
    case ActionTier::L1: return "l1_workspace";
    case ActionTier::L2: return "l2_allowlisted";
    case ActionTier::L3: return "l3_sensitive";
    case ActionTier::L4: break;
  }
  return "l4_destructive";
}

std::optional<std::string> heredoc_delimiter(std::string_view line) {
  auto at = line.find("<<'");
  if (at == std::string_view::npos) at = line.find("<<\"");
  if (at == std::string_view::npos) return std::nullopt;
  const char quote = line[at + 2];
  const auto close = line.find(quote, at + 3);
  if (close == std::string_view::npos) return std::nullopt;
  const auto delimiter = base::trim_unicode_space(line.substr(at + 3, close - at - 3));
  if (delimiter.empty()) return std::nullopt;
  return std::string(delimiter);
}

bool all_worklog_targets(const std::vector<std::string>& targets) {
  return std::all_of(targets.begin(), targets.end(), [](const std::string& t) {
    return !contains(t, "..") && is_worklog_target(t) && !is_in_credentials_dir(t);
  });
}

TierVerdict classify_action_tier(std::string_view tool_name, const nlohmann::json& args, const ActionTierContext& ctx) {
  const std::string name(tools::canonical_tool_name(tool_name));
  if (name == "terminal_command" && ctx.remote)
    return TierVerdict{"远程没有 UI 控制台，terminal_command 不可用；请改用 run_shell_command 或 bg_shell",
                       "terminal_command_remote", true, ActionTier::L4};
  std::string action;
  if (args.is_object() && args.contains("action") && args["action"].is_string()) action = args["action"].get<std::string>();
  const auto is = [&](std::initializer_list<std::string_view> set) { return is_one_of(action, set); };
  using T = ActionTier;

  if ((name == "worktree" && action == "merge") || (name == "database" && action == "execute") ||
      (name == "checkpoint" && action == "restore") || name == "custom_tool")
    return irreversible();

  if (name == "git") {
    if (is({"log", "diff"})) return verdict(T::L0, "只读 git");
    if (is({"init", "set_remote"})) return verdict(T::L3, "修改仓库配置");
    if (is({"push", "force_push"})) return verdict(T::L4, "git push");
    return verdict(T::L3, "git 操作");
  }
  if (name == "forge") return is({"get", "list"}) ? verdict(T::L0, "只读协作面") : verdict(T::L3, "协作面写操作");
  if (name == "skill") return is({"list", "load"}) ? verdict(T::L0, "查看/加载技能") : verdict(T::L3, "修改技能");
  if (name == "backup") {
    if (action == "list") return verdict(T::L0, "查看文件备份");
    if (action == "restore") return verdict(T::L3, "恢复文件备份");
    if (action == "cleanup") return verdict(T::L3, "清理文件备份");
    return verdict(T::L3, "备份操作");
  }
  if (name == "worktree") return is({"diff", "status"}) ? verdict(T::L0, "查看 worktree") : verdict(T::L3, "worktree 操作");
  if (name == "database") return action == "query" ? verdict(T::L0, "只读数据库查询") : verdict(T::L4, "数据库写/DDL");
  if (name == "checkpoint") {
    if (is({"", "list", "preview"})) return verdict(T::L0, "查看检查点");
    if (action == "create") return verdict(T::L1, "创建检查点");
    if (action == "cleanup") return verdict(T::L4, "清理/恢复检查点");
    return verdict(T::L3, "检查点操作");
  }
  if (name == "automation") return is({"list", "status"}) ? verdict(T::L0, "查看自动化") : verdict(T::L3, "修改自动化");
  if (name == "agent_org") return is({"list", "records_list"}) ? verdict(T::L0, "查看组织记录") : network();
  if (name == "memory_admin") return action == "status" ? verdict(T::L0, "查看记忆状态") : network();
  if (name == "self_config") return is({"get", "audit"}) ? verdict(T::L0, "查看配置") : verdict(T::L3, "修改配置");
  if (name == "memory_note") return ctx.local_memory ? verdict(T::L1, "本机记忆笔记") : network();
  if (name == "bg_shell") {
    if (is({"list", "check"})) return verdict(T::L0, "查询后台任务");
    if (action == "cancel") return verdict(T::L1, "取消后台任务");
    return shell_rule(args, ctx);
  }
  if (name == "terminal_command" || name == "run_shell_command") return shell_rule(args, ctx);
  if (name == "get_diagnostics") return verdict(T::L0, "只读诊断");
  if (name == "run_project_tests") return verdict(T::L2, "运行项目测试");
  if (is_one_of(name, {"write_file", "vault_note", "document", "document_io", "document_tools"}) ||
      (name == "notebook" && is({"new", "export", "add_cell", "set_cell", "remove_cell"}))) {
    if (auto v = path_rule(name, args, ctx)) return std::move(*v);
    return catalogue_rule(name);
  }
  if (name == "skill_install") return is({"list", "load"}) ? catalogue_rule(name) : network();
  if (is_one_of(name, {"install_skill", "email", "check_email", "download_email_attachment", "browser", "fetch_url",
                       "web_search", "download_file", "copy_website", "report_issue", "capture_screen",
                       "self_evolution", "manage_profile", "request_access", "invoke_extension",
                       "memory_knowledge_search", "computer", "mcp_call"}))
    return network();
  return catalogue_rule(name);
}

}  // namespace zelt::permissions
