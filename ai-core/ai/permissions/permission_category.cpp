#include "ai/permissions/permission_category.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/utf8.hpp"

namespace zelt::permissions {

namespace {

struct CategoryRow {
  std::string_view name;
  std::string_view label;
};

constexpr std::array<CategoryRow, 10> kRows{{
    {"curl_wget", "Shell 中使用 wget/curl 下载"},
    {"pipe_to_shell", "Shell 管道到 sh/bash（| bash 等）"},
    {"base64_exec", "base64 解码后管道执行"},
    {"shell", "Shell 命令执行（run_shell_command）"},
    {"sudo", "Shell 中的 sudo 提权"},
    {"file_write", "写入项目/文件"},
    {"file_read", "读取项目/文件"},
    {"app_control", "应用界面控制（开标签、打开项目等）"},
    {"web_search", "联网搜索工具"},
    {"knowledge_sensitive", "读取敏感全局知识（密码、密钥等）"},
}};

struct Alias {
  std::string_view alias;
  std::string_view category;
};

constexpr Alias kAliases[] = {
    {"ui", "app_control"},           {"app", "app_control"},           {"appcontrol", "app_control"},
    {"web", "web_search"},           {"search", "web_search"},         {"websearch", "web_search"},
    {"internet", "web_search"},      {"curl", "curl_wget"},            {"wget", "curl_wget"},
    {"curlwget", "curl_wget"},       {"download", "curl_wget"},        {"http_download", "curl_wget"},
    {"pipe", "pipe_to_shell"},       {"pipeshell", "pipe_to_shell"},   {"pipe_shell", "pipe_to_shell"},
    {"bash_pipe", "pipe_to_shell"},  {"read", "file_read"},            {"readfile", "file_read"},
    {"read_file", "file_read"},      {"write", "file_write"},          {"writefile", "file_write"},
    {"write_file", "file_write"},    {"base64", "base64_exec"},        {"base64_shell", "base64_exec"},
    {"secret", "knowledge_sensitive"}, {"password", "knowledge_sensitive"},
    {"knowledge", "knowledge_sensitive"}, {"sensitive_knowledge", "knowledge_sensitive"},
    {"terminal", "shell"},           {"run_shell", "shell"},           {"shell_command", "shell"},
    {"run_shell_command", "shell"},
};

bool configured(const config::PermissionSet& set, std::string_view name) {
  if (name == "curl_wget") return set.security.allow_curl_wget;
  if (name == "pipe_to_shell") return set.security.allow_pipe_to_shell;
  if (name == "base64_exec") return set.security.allow_base64_exec;
  if (name == "shell") return set.system.shell;
  if (name == "sudo") return set.system.sudo;
  if (name == "file_write") return set.file.write || set.project.write;
  if (name == "file_read") return set.file.read || set.project.read;
  if (name == "app_control") return set.app.control;
  if (name == "web_search") return set.network.web_search;
  if (name == "knowledge_sensitive") return set.memory.sensitive_read;
  return false;
}

bool session_holds(const SessionGrants* grants, std::string_view name) {
  return grants != nullptr && !grants->empty() && grants->contains(name);
}

}  // namespace

std::optional<std::string_view> permission_category_label(std::string_view name) {
  for (const CategoryRow& row : kRows)
    if (row.name == name) return row.label;
  return std::nullopt;
}

bool is_known_permission_category(std::string_view name) {
  return std::find(kPermissionCategories.begin(), kPermissionCategories.end(), name) != kPermissionCategories.end();
}

std::optional<std::string> normalize_permission_category(std::string_view text) {
  const std::string valid = base::is_valid_utf8(text) ? std::string(text) : base::decode_utf8_lossy(text);
  const std::string_view trimmed = base::trim_unicode_space(valid);
  if (trimmed.empty()) return std::nullopt;
  std::string key = base::to_unicode_lower(trimmed);
  std::replace_if(key.begin(), key.end(), [](char c) { return c == ' ' || c == '-'; }, '_');
  if (is_known_permission_category(key)) return key;
  for (const Alias& alias : kAliases)
    if (alias.alias == key) return std::string(alias.category);
  return std::nullopt;
}

bool permission_set_has(const config::PermissionSet& set, std::string_view name, const SessionGrants* grants) {
  if (session_holds(grants, name)) return true;
  return configured(set, name);
}

Result<void> enable_permission_category(config::PermissionSet& set, std::string_view name) {
  if (name == "curl_wget") set.security.allow_curl_wget = true;
  else if (name == "pipe_to_shell") set.security.allow_pipe_to_shell = true;
  else if (name == "base64_exec") set.security.allow_base64_exec = true;
  else if (name == "shell") set.system.shell = true;
  else if (name == "sudo") set.system.sudo = true;
  else if (name == "file_write") set.file.write = set.project.write = true;
  else if (name == "file_read") set.file.read = set.project.read = true;
  else if (name == "app_control") set.app.control = true;
  else if (name == "web_search") set.network.web_search = true;
  else if (name == "knowledge_sensitive") set.memory.sensitive_read = true;
  else return std::unexpected(Error::format("未知策略 `{}`。可用: {}", name, fmt::join(kPermissionCategories, ", ")));
  return {};
}

std::string permission_status_text(const config::PermissionSet& set, const SessionGrants* grants) {
  std::string text = "安全策略状态（✓=已授权，✗=未授权）：\n";
  for (const CategoryRow& row : kRows) {
    text += fmt::format("{} {} — {}{}\n", permission_set_has(set, row.name, grants) ? "✓" : "✗", row.name, row.label,
                        session_holds(grants, row.name) ? " [本会话]" : "");
  }
  text += fmt::format("\n配置项 block_destructive: {}\n",
                      set.security.block_destructive ? "开启（阻止破坏性命令）" : "关闭");
  return text;
}

std::string_view permission_grant_hint(std::string_view name) {
  if (name == "shell" || name == "sudo" || name == "curl_wget" || name == "pipe_to_shell" || name == "base64_exec")
    return "请直接 run_shell_command 执行命令，勿再次申请本权限。";
  if (name == "file_read") return "请直接 read_file 等读工具，勿再次申请本权限。";
  if (name == "file_write") return "请直接 write_file 等写工具，勿再次申请本权限。";
  if (name == "web_search") return "请直接 web_search，勿再次申请本权限。";
  if (name == "app_control") return "请直接调用相应 UI 工具，勿再次申请本权限。";
  if (name == "knowledge_sensitive") return "请直接调用 memory_knowledge_search 读取敏感知识，勿再次申请本权限。";
  return "请直接使用相应工具继续任务，勿重复调用 request_security_permission。";
}

}  // namespace zelt::permissions
