#include "ai/session/delegation/reports.hpp"

#include <algorithm>
#include <array>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "ai/session/delegation/result_body.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::delegation {

namespace {

constexpr std::size_t kLastReplyChars = 160;
constexpr std::size_t kReportedTools = 5;
constexpr std::size_t kHeadLines = 8;
constexpr std::size_t kTailChars = 400;
constexpr std::size_t kHeadBudget = 1200;
constexpr std::size_t kHeadBudgetWithTail = 1198;

constexpr std::array<std::string_view, 4> kFileWriteTools{"write_file", "save_document", "export_document",
                                                          "append_project_file"};
constexpr std::array<std::string_view, 5> kStructuredHeads{"status", "artifacts", "verification", "blockers", "next"};

std::string_view pick(bool english, std::string_view zh, std::string_view en) { return english ? en : zh; }

// The written path of a file tool's call, when its arguments parse and name one.
std::optional<std::string> written_path(const chat::FunctionCall& call) {
  const auto args = nlohmann::json::parse(call.arguments, nullptr, false);
  if (args.is_discarded() || !args.is_object()) return std::nullopt;
  for (const char* key : {"path", "file_path"}) {
    const auto it = args.find(key);
    if (it == args.end() || !it->is_string()) continue;
    const std::string_view path = base::trim_unicode_space(it->get_ref<const std::string&>());
    return path.empty() ? std::nullopt : std::optional<std::string>(path);
  }
  return std::nullopt;
}

}  // namespace

bool is_handoff_section_line(std::string_view line) {
  const std::string lowered = base::unicode_lower(base::trim_unicode_space_start(line));
  return std::ranges::any_of(kStructuredHeads, [&](std::string_view head) { return lowered.starts_with(head); });
}

std::string delegated_notice(bool english, std::string_view answer, std::string_view task,
                             std::optional<std::string_view> note) {
  const std::string shown = task_excerpt(task);
  const std::string tail = note ? fmt::format("\n{}", *note) : std::string();
  if (english)
    return fmt::format(
        "{}{}.\nTask: {}\nThe sub-agent is running in the background; its result will be injected into "
        "this tool call. **Do not call delegate_to_agent again for the same task**; wait for the result or work on "
        "other independent items.{}",
        kAcknowledgementOpeningEnglish, answer, shown, tail);
  return fmt::format(
      "{}{}。\n任务：{}\n子 Agent 正在后台执行，完成结果会自动回注到本工具调用。**不要再调用 "
      "delegate_to_agent 派发同一任务**；等待结果，或先处理其他独立工作。{}",
      kAcknowledgementOpening, answer, shown, tail);
}

DelegationProgress summarize_delegation_progress(std::span<const chat::ChatMessage> messages) {
  DelegationProgress progress;
  std::map<std::string, std::uint64_t, std::less<>> counts;
  for (const auto& message : messages) {
    if (message.role != "assistant") continue;
    if (message.tool_calls)
      for (const auto& call : *message.tool_calls) {
        ++counts[call.function.name];
        if (std::ranges::find(kFileWriteTools, call.function.name) == kFileWriteTools.end()) continue;
        const auto path = written_path(call.function);
        if (path && std::ranges::find(progress.files_written, *path) == progress.files_written.end())
          progress.files_written.push_back(*path);
      }
    if (const std::string* text = message.content_text()) {
      const std::string_view trimmed = base::trim_unicode_space(*text);
      if (!trimmed.empty() && !trimmed.starts_with("⚠"))
        progress.last_reply = std::string(base::prefix_chars(trimmed, kLastReplyChars));
    }
  }
  progress.tool_counts.assign(counts.begin(), counts.end());  // byte order of the name
  std::ranges::stable_sort(progress.tool_counts, [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [name, count] : progress.tool_counts) progress.tool_calls += count;
  return progress;
}

std::string paused_delegation_report(const DelegationProgress& progress, bool english, std::string_view resume_id,
                                     std::uint64_t rounds_used, std::uint64_t round_limit, DelegationEnd end) {
  std::string head;
  switch (end) {
    case DelegationEnd::PausedByContext:
      head = english ? fmt::format("⏸ Delegation paused (context near the window limit; {}/{} rounds)", rounds_used,
                                   round_limit)
                     : fmt::format("⏸ 委派已暂停（上下文接近窗口上限，{}/{} 轮）", rounds_used, round_limit);
      break;
    case DelegationEnd::PausedByUser:
      head = english ? fmt::format("⏸ Delegation paused at the user's request ({}/{} rounds)", rounds_used, round_limit)
                     : fmt::format("⏸ 委派已按用户请求暂停（{}/{} 轮）", rounds_used, round_limit);
      break;
    default:
      head = english ? fmt::format("⚠️ Delegation unfinished — stopped at the tool-round limit ({}/{})", rounds_used,
                                   round_limit)
                     : fmt::format("⚠️ 委派未完成 · 停在工具轮次上限（{}/{}）", rounds_used, round_limit);
  }
  std::string out = english ? fmt::format("{}\nDone: {} tool calls", head, progress.tool_calls)
                            : fmt::format("{}\n已做：{} 次工具调用", head, progress.tool_calls);
  if (!progress.tool_counts.empty()) {
    std::vector<std::string> tools;
    for (std::size_t i = 0; i < progress.tool_counts.size() && i < kReportedTools; ++i)
      tools.push_back(fmt::format("{}×{}", progress.tool_counts[i].first, progress.tool_counts[i].second));
    out += fmt::format(fmt::runtime(pick(english, "（{}）", " ({})")), fmt::join(tools, " · "));
  }
  out += fmt::format(fmt::runtime(pick(english, " · 落盘 {} 个文件", " · {} files written")),
                     progress.files_written.size());
  if (!progress.files_written.empty())
    out += fmt::format(fmt::runtime(pick(english, "（{}）", " ({})")), fmt::join(progress.files_written, " / "));
  if (!progress.last_reply.empty())
    out += fmt::format(fmt::runtime(pick(english, " · 最后一次回复摘要：{}", " · last reply: {}")), progress.last_reply);
  out += fmt::format(fmt::runtime(pick(english, "\n续跑 ID：`{}`", "\nResume ID: `{}`")), resume_id);
  out += pick(english,
              "\n未做：无法从轨迹判断 —— 请对照任务目标确认\n你可以：① `delegate` action=control sub_action=resume "
              "续跑（保留已做工作，预算重置）· ② 重新委派（任务里带上已做部分，避免重做）· ③ 自己接手",
              "\nNot done: cannot be inferred from the trace — check it against the task goal\nOptions: (1) `delegate` "
              "action=control sub_action=resume to continue (keeps the work done, resets the budget)· (2) redelegate "
              "(include what was done so it is not redone) · (3) take over yourself");
  return out;
}

std::string handoff_summary(std::string_view reply, bool english) {
  const std::string_view trimmed = base::trim_unicode_space(reply);
  if (trimmed.empty()) return {};
  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= trimmed.size();) {
    const std::size_t end = std::min(trimmed.find('\n', start), trimmed.size());
    std::string_view line = trimmed.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!base::is_unicode_blank(line)) lines.emplace_back(line);
    start = end + 1;
  }
  std::vector<std::string> structured;
  for (const auto& line : lines)
    if (structured.size() < kHeadLines && is_handoff_section_line(line)) structured.push_back(line);
  const bool use_structured = structured.size() >= 2;
  const std::span<const std::string> head_lines =
      use_structured ? std::span<const std::string>(structured)
                     : std::span<const std::string>(lines).first(std::min(lines.size(), kHeadLines));
  std::string head = fmt::format("{}", fmt::join(head_lines, "\n"));
  bool shortened = base::count_chars(head) < base::count_chars(trimmed) || lines.size() > kHeadLines;
  std::optional<std::string> tail;
  if (!use_structured && lines.size() > kHeadLines) tail = std::string(base::prefix_chars(lines.back(), kTailChars));
  const std::size_t budget = tail ? kHeadBudgetWithTail - base::count_chars(*tail) : kHeadBudget;
  if (base::count_chars(head) > budget) {
    head = std::string(base::prefix_chars(head, budget));
    shortened = true;
  }
  if (tail && head.find(*tail) == std::string::npos) head += "\n…\n" + *tail;
  if (shortened)
    head += pick(english,
                 "\n（完整回复见委派记录/子会话；此处只保留交接摘要，勿据此重派同一任务。）",
                 "\n(Full reply is in the delegation record/subsession; this is only the handoff summary — do not "
                 "re-delegate the same task.)");
  return head;
}

bool deliver_to_tool_message(session::History& messages, std::optional<std::string_view> call_id,
                             std::string_view result, Acknowledgement acknowledgement) {
  if (messages.empty() || !call_id || call_id->empty()) return false;
  const auto it = std::find_if(messages.rbegin(), messages.rend(), [&](const chat::ChatMessage& m) {
    return m.role == "tool" && m.tool_call_id && *m.tool_call_id == *call_id;
  });
  if (it == messages.rend()) return false;
  const std::string* current = it->content_text();
  const std::string old = current ? *current : std::string();
  const bool placeholder = (old.size() >= 12 && old.starts_with("__DELEGATION")) ||
                           (acknowledgement == Acknowledgement::Replace &&
                            (old.starts_with(kAcknowledgementOpening) || old.starts_with(kAcknowledgementOpeningEnglish)));
  it->content = base::is_unicode_blank(old) || placeholder ? std::string(result) : fmt::format("{}\n\n---\n\n{}", old, result);
  return true;
}

std::string normalize_task_text(std::string_view text) {
  return base::to_unicode_lower(fmt::format("{}", fmt::join(base::split_unicode_space(text), " ")));
}

}  // namespace zelt::delegation
