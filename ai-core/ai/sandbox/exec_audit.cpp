#include "ai/sandbox/exec_audit.hpp"

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/paths.hpp"
#include "base/record/json_lines.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "log/redaction.hpp"

namespace zelt::sandbox {

namespace {

constexpr std::size_t kDetailChars = 2000;

constexpr std::string_view kSuspiciousFragments[] = {"` ", "$(", "&&rm ", ";rm ", "| rm ", "> /dev/", "2>/dev/"};

}  // namespace

std::filesystem::path exec_audit_path() { return base::data_dir() / "ai" / "exec_audit.jsonl"; }

void append_exec_audit(std::string_view kind, std::string_view name, std::string_view detail) {
  std::string redacted = log::redact_json_or_text(detail);
  if (base::count_chars(redacted) > kDetailChars) redacted = base::cut_chars(redacted, kDetailChars, "…");
  // nlohmann::json keeps its keys in byte order: detail, kind, name, ts.
  const nlohmann::json record = {{"detail", redacted},
                                 {"kind", std::string(kind)},
                                 {"name", std::string(name)},
                                 {"ts", base::local_rfc3339_at(std::chrono::system_clock::now())}};
  const auto path = exec_audit_path();
  (void)record::rotate_journal(path, kExecAuditRotateBytes - 1, record::rotated_journal_path(path));
  if (auto appended = log::append_redacted_line(path, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      !appended)
    log::warn("ai.exec", fmt::format("写 exec_audit 失败: {}", appended.error().message));
}

std::optional<std::string> find_dangerous_command_fragment(std::string_view command_template) {
  const std::string_view trimmed = base::trim_unicode_space(command_template);
  if (trimmed.empty()) return std::string("命令模板为空");
  if (trimmed.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos)
    return std::string("命令含非法字符");
  std::string lower(trimmed);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto fragment : kSuspiciousFragments)
    if (lower.find(fragment) != std::string::npos) return fmt::format("命令模板含可疑片段「{}」", fragment);
  return std::nullopt;
}

}  // namespace zelt::sandbox
