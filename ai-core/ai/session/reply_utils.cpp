#include "ai/session/reply_utils.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "ai/secret_guard/secret_redaction.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_notices.hpp"
#include "ai/session/session_worklog.hpp"
#include "ai/tasks/task_board.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "memory/worklog/worklog_md.hpp"

namespace zelt::session {

namespace {

constexpr std::array<std::string_view, 4> kRecordFiles{"AGENTS.md", "CLAUDE.md", "AGENT.md", ".zelt-agent"};
constexpr std::array<std::string_view, 4> kGitVerbs{"add", "commit", "push", "stage"};
constexpr std::array<std::string_view, 5> kTakeAll{" -a ", " -am ", "--all", "add .", "add *"};

bool is_space_only(std::string_view line) { return line.find_first_not_of(" \t\r\f\v") == std::string_view::npos; }

}  // namespace

std::optional<std::string> git_record_files_warning(std::string_view command) {
  const auto lower = base::ascii_lower(command);
  if (lower.find("git") == std::string::npos) return std::nullopt;
  const bool verb = std::any_of(kGitVerbs.begin(), kGitVerbs.end(), [&](std::string_view v) {
    return lower.find(fmt::format("git {}", v)) != std::string::npos;
  });
  if (!verb) return std::nullopt;
  // The record files are matched as written: "agents.md" is somebody else's file.
  const bool names_record_file = std::any_of(kRecordFiles.begin(), kRecordFiles.end(),
                                             [&](std::string_view file) { return command.find(file) != std::string_view::npos; });
  const bool takes_all =
      std::any_of(kTakeAll.begin(), kTakeAll.end(), [&](std::string_view t) { return lower.find(t) != std::string::npos; }) ||
      lower.ends_with(" -a") || lower.ends_with(" -am");
  if (!names_record_file && !takes_all) return std::nullopt;
  return fmt::format(
      "⚠ 这条命令会把 **AI 记录文件**（{}）带进 git —— 按默认约定**不上传**它们。用户确认即视为同意；若不同意，请把它们加进 "
      ".gitignore 或从暂存区移除后再交。",
      fmt::join(kRecordFiles, " / "));
}

std::string tidy_reply_text(std::string_view text) {
  const auto trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return {};
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const auto end = trimmed.find('\n', start);
    auto line = trimmed.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(base::trim_unicode_space_end(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string out;
  bool last_empty = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool empty = is_space_only(lines[i]);
    if (empty && last_empty) continue;
    if (i > 0) out += '\n';
    if (!empty) out += lines[i];
    last_empty = empty;
  }
  return out;
}

std::string tool_names_phrase(std::span<const chat::ToolCall> calls) {
  std::vector<std::string_view> names;
  for (const auto& call : calls)
    if (!call.function.name.empty()) names.push_back(call.function.name);
  if (names.empty()) return "工具";
  if (names.size() <= 3) return fmt::format("{}", fmt::join(names, " · "));
  return fmt::format("{} · {} 等 {} 项", names[0], names[1], names.size());
}

std::string redacted_preview(std::string_view text) {
  std::string redacted;
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_object()) {
    for (auto& [key, member] : parsed.items())
      if (member.is_string()) member = secret_guard::redact_secrets_in_text(member.get_ref<const std::string&>());
    redacted = parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else {
    redacted = secret_guard::redact_secrets_in_text(text);
  }
  return std::string(base::prefix_chars(redacted, 200));
}

std::string empty_reply_notice(bool english, std::string_view finish_reason) {
  const auto language = english ? NoticeLanguage::English : NoticeLanguage::Chinese;
  if (finish_reason == "content_filter") return session_notice(language, kReplyFilteredId);
  if (finish_reason == "length") return session_notice(language, kReplyTruncatedId);
  ZELT_LOG_WARN("ai.session", "空回复，finish_reason={}", finish_reason);
  return session_notice(language, kReplyEmptyId);
}

std::optional<WorkLogEntry> unfinished_tasks_entry(const Session& session) {
  // A task in progress got a conclusion in this turn when the turn wrote it a new, non-empty
  // detail.
  const auto& before = session.turn_tracking.task_details_at_start;
  std::size_t open = 0;
  for (const auto& task : tasks::snapshot_task_board(session.task_board)) {
    if (!std::holds_alternative<tasks::task_status::InProgress>(task.status)) continue;
    const auto start = before.find(task.id);
    const bool concluded = !task.detail.empty() && (start == before.end() || start->second != task.detail);
    if (!concluded) ++open;
  }
  if (open == 0) return std::nullopt;
  return WorkLogEntry{fmt::format("收尾时仍有 {} 个任务处于进行中、本轮未获结论", open),
                      "下轮先核实这些任务（读文件 / 跑测试 / 看输出）再决定标完成还是接着做", "task_board"};
}

void note_unfinished_tasks(const Session& session) {
  const auto entry = unfinished_tasks_entry(session);
  if (!entry) return;
  const SessionWorklog log = session_worklog(session);
  memory::append_worklog_md(log.path, log.project_root, entry->conclusion, entry->next_step, entry->source);
}

}  // namespace zelt::session
