#include "ai/scheduled_task/final_reply_verdict.hpp"

#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "ai/scheduled_task/delivery_verdict.hpp"
#include "ai/session/auto_continue.hpp"
#include "ai/session/session.hpp"
#include "base/utf8.hpp"

namespace zelt::scheduled_task {

namespace {

// A decimal unsigned 64-bit number, a leading "+" allowed.
std::optional<std::uint64_t> read_count(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The length of the white space at the front of `text` (ASCII, no-break and ideographic spaces).
std::size_t space_at(std::string_view text) {
  if (text.empty()) return 0;
  if (text[0] == ' ' || text[0] == '\t' || text[0] == '\n' || text[0] == '\r') return 1;
  if (text.starts_with("\xC2\xA0")) return 2;
  if (text.starts_with("\xE3\x80\x80")) return 3;
  return 0;
}

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    if (const std::size_t n = space_at(text)) {
      text.remove_prefix(n);
      continue;
    }
    std::size_t end = 0;
    while (end < text.size() && space_at(text.substr(end)) == 0) ++end;
    words.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return words;
}

std::string_view newest_real_assistant_text(const session::Session& session) {
  const auto& history = session.history();
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->role != "assistant") continue;
    const std::string* text = it->content_text();
    if (text == nullptr) continue;
    const std::string_view trimmed = base::trim_unicode_space(*text);
    if (!is_placeholder_task_reply(trimmed)) return trimmed;
  }
  return {};
}

}  // namespace

bool is_placeholder_task_reply(std::string_view text) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  return session::is_placeholder_reply(trimmed) || trimmed.ends_with("项操作待确认") ||
         trimmed.ends_with(" action(s) pending confirmation");
}

std::string final_reply_text(const session::Session& session, std::string_view reply) {
  if (!is_placeholder_task_reply(reply)) return std::string(reply);
  const std::string_view last = newest_real_assistant_text(session);
  return last.empty() ? std::string(reply) : std::string(last);
}

std::optional<ToolBudgetNotice> tool_budget_notice(std::string_view text) {
  constexpr std::string_view kOpen = "已达上限（", kClose = "）";
  const auto at = text.find(kOpen);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view inside = text.substr(at + kOpen.size());
  inside = inside.substr(0, inside.find(kClose));
  const auto words = words_of(inside);
  if (words.empty()) return std::nullopt;
  const auto slash = words[0].find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto used = read_count(words[0].substr(0, slash));
  const auto limit = read_count(words[0].substr(slash + 1));
  if (!used || !limit) return std::nullopt;
  return ToolBudgetNotice{*used, *limit, words.size() > 1 ? std::string(words[1]) : std::string()};
}

std::expected<std::string, std::string> judge_final_reply(const session::Session& session, std::string_view reply,
                                                          std::string_view prompt, ToolNames tools_used) {
  const bool english = session.in_english();
  const std::string text = final_reply_text(session, reply);
  const bool placeholder = is_placeholder_task_reply(text);
  if (!placeholder && no_send_condition_met(prompt, text, session.history())) return text;
  if (const auto notice = tool_budget_notice(text))
    return std::unexpected(
        english ? fmt::format("Scheduled task unfinished: tool {} budget exhausted ({}/{}) before delivery. Raise the "
                              "tool round/call limits in task policy, or split the task.",
                              notice->unit, notice->used, notice->limit)
                : fmt::format("定时任务未完成：工具{}预算用尽（{}/{}）而任务尚未交付。请调高「任务策略 → 每轮最大工具回合 / "
                              "每回合最大工具调用」，或把任务拆小。",
                              notice->unit, notice->used, notice->limit));
  if (placeholder)
    return std::unexpected(std::string(english ? "Scheduled task produced no valid output (still a pending-confirm "
                                                 "placeholder or empty reply)"
                                               : "定时任务未产生有效输出（仍为待确认占位或空回复）"));
  if (suspended_without_delivery(text, prompt, tools_used))
    return std::unexpected(std::string(english ? "Scheduled task unfinished: the model claimed to suspend/pause "
                                                 "without delivering"
                                               : "定时任务未完成：模型声称挂起/暂停，未执行交付"));
  if (is_deferral_reply(text) || is_in_progress_reply(text))
    return std::unexpected(std::string(english ? "Scheduled task unfinished: the final reply is still "
                                                 "progress/waiting wording, not a full report"
                                               : "定时任务未完成：最终回复仍为进度/等待话术，非完整报告"));
  const SentMail mail = last_sent_email_body(session.history(), config::resolve_workspace_root(session.config));
  if (auto failure = task_delivery_verdict(text, prompt, tools_used, mail, session.history()))
    return std::unexpected(std::move(*failure));
  return text;
}

}  // namespace zelt::scheduled_task
