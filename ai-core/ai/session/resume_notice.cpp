#include "ai/session/resume_notice.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text_ellipsis.hpp"
#include "base/local_time_text.hpp"

namespace zelt::session {

namespace {

// Days from 1970-01-01 to a civil date of the proleptic Gregorian calendar.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The calendar's range: the years -262143 to 262142.
constexpr std::int64_t kFirstSecond = days_from_civil(-262143, 1, 1) * 86400;
constexpr std::int64_t kLastSecond = days_from_civil(262142, 12, 31) * 86400 + 86399;

constexpr std::size_t kItemsListed = 20;
constexpr std::size_t kPreviewChars = 200;

std::string item_line(const ResumeToolItem& item) {
  std::string line = fmt::format("- {}", item.tool);
  if (item.action && !item.action->empty()) line += "/" + *item.action;
  line += fmt::format(" `{}` · {}", item.call_id, resume_status_label(item.status));
  if (item.summary) {
    if (std::string preview = one_line_preview(*item.summary, kPreviewChars); !preview.empty())
      line += " · " + preview;
  }
  return line;
}

void add_section(std::vector<std::string>& lines, std::string_view heading, const std::vector<ResumeToolItem>& items) {
  if (items.empty()) return;
  lines.emplace_back(heading);
  for (std::size_t i = 0; i < items.size() && i < kItemsListed; ++i) lines.push_back(item_line(items[i]));
  if (items.size() > kItemsListed) lines.push_back(fmt::format("- …另有 {} 条未列出", items.size() - kItemsListed));
}

}  // namespace

std::string one_line_preview(std::string_view text, std::size_t max_chars) {
  std::string line(text);
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  return base::truncate_with_ellipsis(line, max_chars);
}

std::string format_unix_minute(std::int64_t unix_seconds) {
  if (unix_seconds < kFirstSecond || unix_seconds > kLastSecond) return std::to_string(unix_seconds);
  return base::local_time_text_of_unix(unix_seconds, "%Y-%m-%d %H:%M");
}

std::string_view resume_status_label(std::string_view status) {
  if (status == "ok") return "ok";
  if (status == "error") return "error";
  if (status == "skipped") return "skipped（未执行）";
  if (status == "pending_approval") return "待授权（未执行）";
  if (status == "approved_no_result") return "已批准但无结果（是否执行未知）";
  return "已请求但无结果（是否执行未知）";
}

std::string render_resume_notice(const ResumeDigest& digest, const std::optional<CheckpointRef>& turn_checkpoint,
                                 const std::optional<CheckpointRef>& latest_checkpoint, bool restored) {
  std::vector<std::string> lines;
  lines.push_back(std::string(kResumeBriefPrefix) +
                  "以下是一个被中断回合的权威账本记录，不是新的用户请求。不要自动开始新任务；先核对工作区现状，"
                  "等待用户下一条指令。）");
  lines.push_back(fmt::format("回合 `{}` · 开始 {} · 最后事件 {} · {} 条事件 · 最后一轮 {}", digest.turn_id,
                              format_unix_minute(digest.started_at), format_unix_minute(digest.last_at),
                              digest.entry_count, digest.max_round));
  add_section(lines, "已完成工具（写/外部副作用不要重复；读类可重新核对）：", digest.results);
  add_section(lines, "失败工具（可基于错误继续修复）：", digest.errors);
  add_section(lines, "已请求但没有结果的工具（是否执行未知，先核对现状）：", digest.interrupted);
  if (!digest.skipped.empty())
    lines.push_back(fmt::format("另有 {} 个调用因去重被跳过（未执行，不要当成已完成）。", digest.skipped.size()));
  if (turn_checkpoint && restored) {
    lines.push_back(fmt::format("检查点：`{}`（{}）——已恢复该检查点的对话/计划/契约；文件未回滚。", turn_checkpoint->id,
                                turn_checkpoint->label));
  } else if (turn_checkpoint) {
    lines.push_back(fmt::format("检查点：`{}`（{}）属于本回合但恢复失败/未恢复；可用 `/checkpoint preview {}` 查看。",
                                turn_checkpoint->id, turn_checkpoint->label, turn_checkpoint->id));
  } else if (latest_checkpoint) {
    lines.push_back(fmt::format("最近检查点：`{}`（{}）属于更早回合，未自动恢复。", latest_checkpoint->id,
                                latest_checkpoint->label));
  } else {
    lines.emplace_back("没有可用检查点。");
  }
  lines.emplace_back(
      "继续时：不要重放已完成且有结果的副作用；先读文件/查状态确认当前现场；不要执行用户没有要求的下一步。"
      "待确认工具已失效，不会恢复授权。");
  return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace zelt::session
