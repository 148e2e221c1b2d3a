#include "ai/session/progress_summary.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/session/inbox_shadow.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/tasks/task_board_text.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::session {

namespace {

namespace step = tasks::step_status;

constexpr std::size_t kCutChars = 60;
constexpr std::size_t kPendingInputsLimit = 6;
constexpr std::size_t kGoalPrefixMinChars = 4;

constexpr std::array<std::string_view, 3> kShellTools{"bg_shell", "terminal_command", "run_shell_command"};
constexpr std::array<std::string_view, 7> kEditTools{"edit_file",           "write_file",        "multi_edit",
                                                     "apply_patch",         "notebook_add_cell", "notebook_set_cell",
                                                     "notebook_remove_cell"};
constexpr std::array<std::string_view, 12> kReadTools{
    "git",          "search",         "git_log",         "git_diff",        "read_file",        "search_files",
    "list_symbols", "list_directory", "read_image_file", "search_in_files", "read_files_batch", "outline_document"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, const std::optional<std::string>& tool) {
  return tool && std::find(names.begin(), names.end(), *tool) != names.end();
}

// Trimmed, then its first 60 characters.
std::string cut(std::string_view text) {
  return std::string(base::prefix_chars(base::trim_unicode_space(text), kCutChars));
}

std::string lines(const std::vector<std::string>& parts) { return fmt::format("{}", fmt::join(parts, "\n")); }

// The turn's facts the free mode reads.
struct TurnFacts {
  std::optional<std::uint32_t> exit_code;
  const std::vector<std::string>& changed_files;
  std::uint64_t diagnostics = 0;
  bool tests_ran = false;
  bool tests_passed = false;
  bool artifact_fresh = false;
};

TurnFacts turn_facts(const Session& session) {
  const auto& evidence = session.turn_tracking.evidence;
  return TurnFacts{session.turn_tracking.last_exit_code,
                   evidence.written_files,
                   evidence.diagnostics_error_count,
                   evidence.tests_ran,
                   evidence.tests_passed,
                   evidence.artifacts_fresh};
}

ProgressSummary plan_mode_summary(const tasks::ExecutionPlan& plan) {
  ProgressSummary out;
  const auto completed = std::find_if(plan.steps.rbegin(), plan.steps.rend(), [](const tasks::PlanStep& s) {
    return std::holds_alternative<step::Completed>(s.status);
  });
  out.done = completed != plan.steps.rend()
                 ? fmt::format("{}/{} 步：{}", plan.completed, plan.total, cut(completed->description))
                 : fmt::format("计划 0/{} 开始执行", plan.total == 0 ? 1 : plan.total);
  const auto running = std::find_if(plan.steps.begin(), plan.steps.end(), [](const tasks::PlanStep& s) {
    return std::holds_alternative<step::InProgress>(s.status);
  });
  const tasks::PlanStep* current = running != plan.steps.end() ? &*running : tasks::first_ready_step(plan);
  out.doing = current ? fmt::format("S{} {}", current->step_id, cut(current->description)) : "整理执行结果";
  const auto checklist = tasks::plan_checklist_lines(plan.steps);
  out.next = checklist.empty() ? "完成当前计划后汇总" : lines(checklist);
  return out;
}

ProgressSummary free_mode_summary(const Session& session, const std::optional<std::string>& summary,
                                  const std::optional<std::string>& tool) {
  const TurnFacts facts = turn_facts(session);
  const bool has_summary = summary && !base::is_unicode_blank(*summary);
  const std::optional<std::string_view> span = summary ? tasks::first_backtick_span(*summary) : std::nullopt;
  const std::string target = span ? fmt::format("「{}」", *span) : std::string();
  const bool failed_command = facts.exit_code && *facts.exit_code != 0;

  ProgressSummary out;
  if (one_of(kShellTools, tool)) {
    out.done = !facts.exit_code ? std::string("命令已执行")
               : failed_command ? fmt::format("命令{}执行失败（exit {}）", target, *facts.exit_code)
                                : fmt::format("命令{}执行成功", target);
  } else if (one_of(kEditTools, tool)) {
    out.done = span                           ? fmt::format("已修改 {}", *span)
               : !facts.changed_files.empty() ? fmt::format("已修改 {} 个文件", facts.changed_files.size())
                                              : std::string("文件修改已完成");
  } else if (tool == "get_diagnostics") {
    out.done = facts.diagnostics > 0 ? fmt::format("诊断检查发现 {} 个问题", facts.diagnostics) : "类型/诊断检查无问题";
  } else if (tool == "run_project_tests") {
    out.done = facts.tests_passed ? "测试已全部通过" : "测试未通过，需要修复";
  } else {
    out.done = has_summary                    ? *summary
               : !facts.changed_files.empty() ? fmt::format("已修改 {}", cut(facts.changed_files.back()))
               : facts.tests_ran              ? std::string(facts.tests_passed ? "验证已通过" : "验证未通过")
                                              : std::string("上一批操作已完成");
  }
  if (session.task_contract) {
    const std::string goal = cut(session.task_contract->goal);
    if (base::count_chars(goal) >= kGoalPrefixMinChars) out.done = fmt::format("围绕「{}」完成：{}", goal, out.done);
  }

  std::vector<std::string> next;
  if (one_of(kReadTools, tool)) {
    out.doing = fmt::format("正在分析{}的内容", target);
    next = {"分析读到的内容", "继续实现或修改"};
  } else if (one_of(kShellTools, tool) && failed_command) {
    out.doing = fmt::format("正在排查命令失败原因（exit {}）", *facts.exit_code);
    next = {"排查命令失败原因", "修复后重试"};
  } else if (one_of(kShellTools, tool)) {
    out.doing = fmt::format("正在检查命令{}的输出", target);
    next = {"根据输出继续下一步"};
  } else if (one_of(kEditTools, tool) && (!facts.tests_ran || facts.artifact_fresh)) {
    out.doing = "正在核对刚改完的代码";
    next = {"运行测试或检查，确认改动没问题", "根据结果修复或整理结果"};
  } else if (one_of(kEditTools, tool) && facts.tests_passed) {
    out.doing = "正在整理改动和验证结果";
    next = {"整理改动和验证结果", "回复你"};
  } else if (one_of(kEditTools, tool)) {
    out.doing = "正在检查修改与测试结果";
    next = {"定位失败项", "修复后重新跑测试"};
  } else if (tool == "get_diagnostics" && facts.diagnostics > 0) {
    out.doing = fmt::format("正在处理 {} 个诊断问题", facts.diagnostics);
    next = {"修复诊断问题", "重新检查诊断"};
  } else if (tool == "get_diagnostics") {
    out.doing = "正在确认诊断结果";
    next = {"继续完成目标中剩下的工作"};
  } else if (tool == "run_project_tests" && facts.tests_passed) {
    out.doing = "正在整理测试结果";
    next = {"整理改动和验证结果", "回复你"};
  } else if (tool == "run_project_tests") {
    out.doing = "正在分析测试失败原因";
    next = {"定位失败的测试用例", "修复失败项", "重新跑测试确认"};
  } else if (has_summary) {
    out.doing = fmt::format("正在整理「{}」的结果", cut(*summary));
    next = {"根据结果继续推进"};
  } else {
    out.doing = "正在整理本批结果";
    next = {"继续推进当前目标"};
  }
  out.next = lines(next);
  // A plan whose every step is done: its completed steps are what comes next to report.
  if (session.execution_plan && session.execution_plan->total > 0) {
    const auto done = tasks::completed_plan_lines(session.execution_plan->steps);
    if (!done.empty()) out.next = lines(done);
  }
  return out;
}

std::string_view pending_kind_label(inbox::InboxKind kind) {
  switch (kind) {
    case inbox::InboxKind::Followup:
      return "排队任务";
    case inbox::InboxKind::Steer:
      return "待插入指令";
    case inbox::InboxKind::Inject:
      return "待补充上下文";
  }
  return "排队任务";
}

}  // namespace

ProgressSummary progress_summary_from_tool(const Session& session, const std::optional<std::string>& summary,
                                           const std::optional<std::string>& tool) {
  const auto& plan = session.execution_plan;
  ProgressSummary out = plan && (plan->total == 0 || plan->completed < plan->total)
                            ? plan_mode_summary(*plan)
                            : free_mode_summary(session, summary, tool);
  out.next = append_pending_inputs(session, std::move(out.next));
  return out;
}

std::string append_pending_inputs(const Session& session, std::string next) {
  std::vector<std::string> collected;
  const auto add = [&](std::string line) {
    if (std::find(collected.begin(), collected.end(), line) == collected.end()) collected.push_back(std::move(line));
  };
  const std::string& key = base::is_unicode_blank(session.conversation_id) ? session.agent_id : session.conversation_id;
  for (const auto& item : snapshot_shadow_inbox(key, kPendingInputsLimit).items)
    if (item.status == inbox::InboxStatus::Pending)
      add(fmt::format("- [ ] {}：{}", pending_kind_label(item.kind), cut(item.text)));
  for (const std::string& text : session.steering_queue) add(fmt::format("- [ ] 待插入指令：{}", cut(text)));
  if (collected.empty()) return next;

  std::vector<std::string> parts;
  if (!next.empty())
    parts.push_back(next.find('\n') != std::string::npos || next.starts_with("- [") ? std::move(next)
                                                                                    : fmt::format("- [ ] {}", next));
  parts.insert(parts.end(), collected.begin(), collected.end());
  return lines(parts);
}

void update_progress_from_tool(Session& session, const std::optional<std::string>& summary,
                               const std::optional<std::string>& tool) {
  std::optional<std::string> source = current_progress_source();
  if (!source && session.remote_source_present && !session.remote_source.empty()) source = session.remote_source;
  if (!source) return;
  const std::shared_ptr<RemoteRuntime> runtime =
      session.remote_runtime ? session.remote_runtime : remote_runtime_installed();
  if (!runtime) return;
  std::function<void(std::string_view, std::string_view, std::string_view, std::string_view)> sender;
  {
    std::lock_guard lock(runtime->summary_sender.mu);
    sender = runtime->summary_sender.value;
  }
  if (!sender) return;
  const ProgressSummary parts = progress_summary_from_tool(session, summary, tool);
  sender(*source, parts.done, parts.doing, parts.next);
}

void SessionServices::update_task_board_from_tool(Session& session, const std::optional<std::string>& descriptions,
                                                  const std::optional<std::string>& tool) {
  update_progress_from_tool(session, descriptions, tool);
}

}  // namespace zelt::session
