#include "ai/session/runtime_hints.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace zelt::session {

namespace {

// The last three lines of an output ("\n" or "\r\n" line breaks), joined by "\n".
std::string output_tail(std::string_view output) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= output.size()) {
    auto end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    auto line = output.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (end < output.size() || !line.empty()) lines.push_back(line);
    start = end + 1;
  }
  std::string tail;
  for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) {
    if (!tail.empty()) tail += '\n';
    tail += lines[i];
  }
  return tail;
}

std::string_view state_word(FinishedShellState state) {
  switch (state) {
    case FinishedShellState::Completed: return "✅ 已完成";
    case FinishedShellState::Failed: return "❌ 失败";
    case FinishedShellState::Ended: break;
  }
  return "结束";
}

constexpr std::array<std::string_view, 7> kNotFoundWords{"no such file", "not found", "cannot find", "不存在",
                                                         "找不到", "未找到", "no such directory"};

constexpr std::array<std::string_view, 20> kActionWords{"改", "修", "加", "删", "跑", "测", "装",
                                                        "建", "写", "查", "编译", "重启", "部署", "优化",
                                                        "fix", "add", "remove", "run", "test", "build"};

}  // namespace

std::string render_background_task_feedback(bool english, std::span<const FinishedShellReport> reports) {
  if (reports.empty()) return {};
  std::string text = english ? "\n\n## Background task feedback (no need to poll)\n" : "\n\n## 后台任务反馈（无需再轮询）\n";
  for (const auto& report : reports) {
    const auto out = output_tail(report.stdout_text);
    const auto err = output_tail(report.stderr_text);
    text += fmt::format("- `{}` {}（exit={}）\n  命令: {}\n{}{}", report.id, state_word(report.state),
                        report.exit_code.value_or(-1), report.command,
                        out.empty() ? std::string() : fmt::format("  stdout 尾: {}\n", out),
                        err.empty() ? std::string() : fmt::format("  stderr 尾: {}\n", err));
  }
  return text;
}

std::optional<std::string> render_path_guess_hint(bool english, std::span<const std::string> failure_texts) {
  std::size_t count = 0;
  for (const auto& text : failure_texts) {
    const auto lower = base::to_unicode_lower(text);
    for (auto word : kNotFoundWords) {
      if (lower.find(word) != std::string::npos) {
        ++count;
        break;
      }
    }
  }
  if (count < 2) return std::nullopt;
  if (english)
    return fmt::format(
        "\n\n## Stop guessing paths\nThere have been **{}** \"not found\" failures — retrying won't help. Ask once "
        "via `ask_user`: say what you looked for and where, and let the user give the exact path/name; include an "
        "`assumed_default` (e.g. \"I'll keep looking under X\") so work continues if they're away.",
        count);
  return fmt::format(
      "\n\n## 别再猜路径了\n最近已经有 **{} 次**「找不到」类失败 —— 这类错误**重试不会变好**。停下来问一句：用 "
      "`ask_user` 说清你找了什么、在哪找的，让用户给出准确的路径/名称；带一个 `assumed_default`（例如「我按 X "
      "继续找」），用户不在你就按它走。",
      count);
}

std::optional<std::string> render_underspecified_goal_hint(bool english, std::string_view input) {
  const auto trimmed = base::trim_unicode_space(input);
  const auto chars = base::count_code_points(trimmed);
  if (chars < 2 || chars > 24) return std::nullopt;
  if (trimmed.find_first_of("/\\.`") != std::string_view::npos) return std::nullopt;
  const auto lower = base::to_unicode_lower(trimmed);
  for (auto word : kActionWords)
    if (lower.find(word) != std::string::npos) return std::nullopt;
  if (english)
    return fmt::format(
        "\n\n## Possibly underspecified\n\"{}\" doesn't say what to act on. If you have a concrete guess, act on it "
        "but **state what you assumed**; if you can't even guess (which file? which task?), ask one question with "
        "`ask_user` (include an `assumed_default` so work can continue if the user is away). **Don't silently pick "
        "a direction.**",
        trimmed);
  return fmt::format(
      "\n\n## 目标可能不明确\n用户这句是「{}」——**没说清要动什么**。如果你心里已经有一个具体猜测，就按它做，但**先说一句"
      "你按什么理解的**；如果连猜都猜不出（不知道是哪个文件/哪件事），用 `ask_user` 问一句（带一个 "
      "`assumed_default`，这样用户不回也能继续）。**别默默挑一个方向做下去。**",
      trimmed);
}

}  // namespace zelt::session
