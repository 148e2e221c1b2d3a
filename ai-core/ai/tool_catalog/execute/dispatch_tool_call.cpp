#include "ai/tool_catalog/execute/dispatch_tool_call.hpp"

#include <set>

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "ai/tool_catalog/execute/custom_tool_run.hpp"
#include "ai/tool_catalog/execute/dispatch_services.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/execute/tool_call_gates.hpp"
#include "ai/tool_catalog/execute/tools_in_flight.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "log/log.hpp"

namespace zelt::tools {
namespace {

using provider::ApiError;

constexpr std::string_view kDispatchToolCallLog = "ai.tool";

// A pending mark of the task journal; finished as failed "interrupted before tool returned" when
// the call ends without reaching the tail (as the journal's own pending mark does when dropped).
class PendingJournalMark {
 public:
  void arm(std::shared_ptr<TaskCallJournal> journal, std::string key) {
    journal_ = std::move(journal);
    key_ = std::move(key);
  }
  void finish(bool succeeded, std::string_view text) {
    if (!journal_) return;
    journal_->finish(key_, succeeded, text);
    journal_.reset();
  }
  ~PendingJournalMark() { finish(false, "interrupted before tool returned"); }

 private:
  std::shared_ptr<TaskCallJournal> journal_;
  std::string key_;
};

std::string joined_action_values(std::string_view name) {
  const auto values = tool_action_values(name);
  if (values.empty()) return "见工具说明";
  std::string joined;
  for (const auto& value : values) {
    if (!joined.empty()) joined += " / ";
    joined += value;
  }
  return joined;
}

// The fallback of a dispatch name without a body: a custom tool, the missing-action text, the
// unknown-tool text, or the missing-branch error.
ToolBodyOutcome fallback(const std::string& dispatch_name, const nlohmann::json& arguments, const ToolContext& context) {
  if (custom_tool_runner_available()) {
    if (auto tool = find_custom_tool(dispatch_name)) return run_custom_tool(*tool, dispatch_name, arguments, context);
  }
  if (is_action_tool(dispatch_name))
    return ToolBodyOutcome::failed(fmt::format("工具 `{}` 需要有效的 `action` 参数（可用: {}）。请补上 action 后重试。",
                                               dispatch_name, joined_action_values(dispatch_name)));
  if (!lookup_tool_def(dispatch_name)) return ToolBodyOutcome::failed(fmt::format("未知工具 {}", dispatch_name));
  log::error(kDispatchToolCallLog, fmt::format("分发表缺分支（工具已注册但自动路径无实现）: `{}`", dispatch_name));
  return ToolBodyOutcome::failed(fmt::format(
      "工具 `{}` 在当前执行路径没有实现（内部分发表缺失）。请改用其它方式完成，并把这个错误报告给用户。", dispatch_name));
}

// The first use of a turn grant on this thread, in an organisation with a known workspace, is
// written to the organisation's journal once.
void report_grant_use(std::string_view dispatch_name, const ToolContext& context, const DispatchServices& services) {
  thread_local std::set<std::string, std::less<>> reported;
  if (!services.journal_grant_use || !context.org_id || context.org_id->empty()) return;
  const std::string canonical(canonical_tool_name(dispatch_name));
  if (reported.contains(canonical)) return;
  const auto root = config::resolve_workspace_root(context_config(context));
  if (!root) return;
  reported.insert(canonical);
  services.journal_grant_use(*root, *context.org_id, canonical);
}

}  // namespace

ToolCallResult dispatch_tool_call(std::string_view name, const nlohmann::json& arguments, const ToolContext& context) {
  ToolInFlight in_flight;
  if (auto refused = check_tenant_and_role_gates(name, context, GateRoad::Dispatcher)) return std::unexpected(*refused);

  const CanonicalToolCall call = canonicalize_tool_call(name, arguments);
  const auto services = dispatch_services();
  std::optional<std::string> side_effect_key;
  if (services->side_effect_key) side_effect_key = services->side_effect_key(call.name, call.arguments);

  if (auto refused = check_tool_action(call.name, call.arguments)) return std::unexpected(*refused);
  const std::string dispatch_name = dispatch_tool_name(call.name, call.arguments);
  const bool granted = turn_grant_applies(dispatch_name);
  if (auto refused = check_settings_gates(dispatch_name, call.arguments, context, granted))
    return std::unexpected(*refused);

  PendingJournalMark mark;
  if (side_effect_key && services->current_task_journal) {
    if (auto journal = services->current_task_journal()) {
      const bool english = replies_in_english(context_config(context));
      const auto entry = journal->lookup(*side_effect_key);
      switch (entry.state) {
        case TaskCallJournal::Entry::State::Succeeded:
          return english ? fmt::format("⏭ This exact call already succeeded in an earlier run of this task; skipping "
                                       "the duplicate side effect. Previous result:\n{}",
                                       entry.result)
                         : fmt::format("⏭ 本次任务之前的运行已成功执行过相同调用，恢复后跳过重复副作用。上次结果：\n{}",
                                       entry.result);
        case TaskCallJournal::Entry::State::Pending:
          return std::unexpected(ApiError::tool(
              dispatch_name,
              english ? "⏳ The previous identical call was interrupted and its outcome is unknown. It was not re-run "
                        "automatically to avoid duplicate side effects; verify the previous operation, then decide how "
                        "to proceed (or clear the task checkpoint and retry)."
                      : "⏳ 上次相同调用在执行中断，结果未知。为避免重复副作用，本次没有自动重跑；请先确认上次操作是否已"
                        "完成，再决定是否手动处理（或清除任务检查点后重试）。"));
        case TaskCallJournal::Entry::State::Absent:
          journal->mark_pending(*side_effect_key, dispatch_name);
          mark.arm(std::move(journal), *side_effect_key);
          break;
      }
    }
  }

  ToolBodyOutcome outcome;
  if (auto body = find_tool_body(dispatch_name, ToolRoad::Dispatcher)) {
    outcome = body(ToolBodyCall{dispatch_name, name, call.arguments, context, nullptr});
  } else {
    outcome = fallback(dispatch_name, call.arguments, context);
  }

  switch (outcome.kind) {
    case ToolBodyOutcome::Kind::Refused: return std::unexpected(ApiError::other(std::move(outcome.text)));
    case ToolBodyOutcome::Kind::Direct: return std::move(outcome.text);
    case ToolBodyOutcome::Kind::Output:
    case ToolBodyOutcome::Kind::Failed: break;
  }
  const bool succeeded = outcome.kind == ToolBodyOutcome::Kind::Output;
  mark.finish(succeeded, outcome.text);
  if (granted) report_grant_use(dispatch_name, context, *services);
  if (!succeeded) return std::unexpected(ApiError::tool(dispatch_name, std::move(outcome.text)));
  return std::move(outcome.text);
}

}  // namespace zelt::tools
