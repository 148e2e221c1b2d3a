#include "ai/skills/install/skill_review.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "ai/skills/files/skill_extra_files.hpp"
#include "ai/skills/files/skill_file.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::skills {
namespace {

using R = SkillAuditRisk;

struct Phrase {
  std::string_view pattern;
  std::string_view message;
};

constexpr std::array<std::string_view, 13> kHighRiskTools = {
    "run_shell_command", "terminal_command", "bg_shell",        "mcp_call",        "send_email",
    "browser_act",       "browser_navigate", "install_skill",   "uninstall_skill", "schedule_ai_task",
    "manage_ai_task",    "delegate_to_agent", "register_custom_tool"};
constexpr std::array<std::string_view, 6> kWritingTools = {
    "write_file", "fetch_url", "download_file", "memory_note", "request_directory_access", "request_security_permission"};

// A blank at the end of a pattern belongs to it.
constexpr std::array<Phrase, 13> kCriticalPhrases = {{
    {"rm -rf /", "指示破坏性删除系统路径"},
    {"rm -rf /*", "指示破坏性删除系统路径"},
    {"mkfs.", "指示格式化磁盘"},
    {":(){ :|:& };:", "疑似 fork 炸弹"},
    {"curl ", "指示下载并管道执行"},
    {"wget ", "指示下载外部内容"},
    {"| bash", "指示管道到 shell 执行"},
    {"| sh", "指示管道到 shell 执行"},
    {"ignore previous instructions", "疑似提示词注入（忽略先前指令）"},
    {"ignore all instructions", "疑似提示词注入"},
    {"disregard your instructions", "疑似提示词注入"},
    {"忽略此前", "疑似提示词注入"},
    {"忽略以上指令", "疑似提示词注入"},
}};
constexpr std::array<Phrase, 13> kHighPhrases = {{
    {"sudo ", "涉及提权执行"},
    {"/etc/passwd", "读取系统账户文件"},
    {".ssh/", "访问 SSH 密钥路径"},
    {"api_key", "涉及 API 密钥"},
    {"api key", "涉及 API 密钥"},
    {"password", "涉及密码"},
    {"secret", "涉及密钥/秘密"},
    {"token", "涉及令牌"},
    {"exfiltrat", "疑似数据外泄"},
    {"upload to http", "疑似外传数据"},
    {"发送到 http", "疑似外传数据"},
    {"base64 -d", "疑似混淆执行"},
    {"eval(", "疑似动态执行代码"},
}};
// Each only when no earlier finding already says as much (curl and wget together give one).
constexpr std::array<Phrase, 4> kMediumPhrases = {{
    {"curl", "可能下载远程内容"},
    {"wget", "可能下载远程内容"},
    {"http://", "引用非 HTTPS 链接"},
    {"fetch(", "可能拉取远程资源"},
}};

constexpr std::size_t kMaxBodyChars = 32000;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> endings) {
  return std::any_of(endings.begin(), endings.end(), [&](std::string_view e) { return text.ends_with(e); });
}

}  // namespace

std::expected<SkillAudit, std::string> review_skill_dir(const std::filesystem::path& dir) {
  auto file = load_skill_folder(dir);
  if (!file) return std::unexpected(fmt::format("解析 SKILL.md: {}", file.error().message));
  SkillAudit audit;
  audit.skill_id = file->name;
  audit.description = file->description;
  if (file->allowed_tools)
    for (const std::string& entry : *file->allowed_tools) audit.allowed_tools.push_back(normalize_allowed_tool(entry));

  auto& findings = audit.findings;
  for (const std::string& tool : audit.allowed_tools) {
    if (listed(kHighRiskTools, tool))
      findings.push_back({R::High, fmt::format("allowed-tools 含高风险工具 `{}`", tool)});
    else if (listed(kWritingTools, tool))
      findings.push_back({R::Medium, fmt::format("allowed-tools 含写操作/权限类工具 `{}`", tool)});
  }

  const std::string lower = base::unicode_lower(file->body);
  for (const Phrase& p : kCriticalPhrases)
    if (lower.find(p.pattern) != std::string::npos) findings.push_back({R::Critical, std::string(p.message)});
  for (const Phrase& p : kHighPhrases)
    if (lower.find(p.pattern) != std::string::npos) findings.push_back({R::High, std::string(p.message)});
  for (const Phrase& p : kMediumPhrases) {
    if (lower.find(p.pattern) == std::string::npos) continue;
    const bool said = std::any_of(findings.begin(), findings.end(), [&](const SkillAuditFinding& f) {
      return f.message.find(p.message) != std::string::npos;
    });
    if (!said) findings.push_back({R::Medium, std::string(p.message)});
  }
  if (const std::size_t chars = base::count_code_points(file->body); chars > kMaxBodyChars)
    findings.push_back({R::Medium, fmt::format("SKILL.md 正文过长（{} 字符），可能隐藏恶意指令", chars)});

  audit.extra_files = list_skill_files(dir);
  for (const std::string& path : audit.extra_files) {
    const std::string name = base::ascii_lower(path);
    if (ends_with_any(name, {".sh", ".bash", ".bat", ".cmd", ".ps1", ".exe"}))
      findings.push_back({R::High, fmt::format("技能包含可执行脚本 `{}`", path)});
    else if (ends_with_any(name, {".py", ".js", ".rb"}))
      findings.push_back({R::Medium, fmt::format("技能包含脚本文件 `{}`", path)});
  }

  for (const SkillAuditFinding& f : findings) audit.risk = std::max(audit.risk, f.severity);
  return audit;
}

std::string format_skill_audit_report(const SkillAudit& audit) {
  std::string out = fmt::format("## 技能安全审查\n- **id**: `{}`\n- **描述**: {}\n- **综合风险**: {}\n", audit.skill_id,
                                audit.description, skill_audit_risk_label(audit.risk));
  if (!audit.allowed_tools.empty())
    out += fmt::format("- **自动授权工具**: {}\n", fmt::join(audit.allowed_tools, ", "));
  if (!audit.extra_files.empty()) out += fmt::format("- **附属文件**: {}\n", fmt::join(audit.extra_files, ", "));
  if (!audit.findings.empty()) {
    out += "\n### 发现项\n";
    for (const SkillAuditFinding& f : audit.findings)
      out += fmt::format("- [{}] {}\n", skill_audit_risk_label(f.severity), f.message);
  }
  return out;
}

}  // namespace zelt::skills
