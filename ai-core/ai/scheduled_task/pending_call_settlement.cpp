#include "ai/scheduled_task/pending_call_settlement.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "ai/permissions/task_tool_approval.hpp"
#include "ai/session/session.hpp"
#include "ai/session/tool_batch_close.hpp"
#include "ai/session/tool_call_services.hpp"
#include "ai/session/tool_confirmation.hpp"
#include "ai/tasks/task_confirm_queue.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/text_ellipsis.hpp"
#include "base/utf8.hpp"

namespace zelt::scheduled_task {

namespace {

constexpr std::string_view kPendingCallSettlementLog = "ai.tasks";
constexpr std::size_t kCardDescriptionChars = 300;

struct SenderSlot {
  std::mutex mu;
  RemoteSourceSender sender;  // guarded by mu
};
SenderSlot& sender_slot() {
  static auto* slot = new SenderSlot();  // lives until the process ends
  return *slot;
}

Result<void> send_to_remote_source(std::string_view source, std::string_view text) {
  RemoteSourceSender sender;
  {
    std::lock_guard lock(sender_slot().mu);
    sender = sender_slot().sender;
  }
  if (!sender) return std::unexpected(Error("远程聊天投递在此构建中不可用"));
  return sender(source, text);
}

bool denylisted(const tasks::TaskRunPolicy& policy, std::string_view tool) {
  const std::string_view canonical = tools::canonical_tool_name(tool);
  return std::ranges::any_of(policy.tool_denylist,
                             [&](const std::string& entry) { return tools::canonical_tool_name(entry) == canonical; });
}

// Takes the front call out of the pending list when an answer left it there, so the loop ends.
template <typename Answer>
void answer_front(session::Session& session, Answer answer) {
  const std::size_t before = session.pending_tool_calls.size();
  answer();
  if (!session.pending_tool_calls.empty() && session.pending_tool_calls.size() >= before)
    session::interrupt_pending_batch(session);
}

void reject_front(session::Session& session) {
  answer_front(session, [&] { session::handle_tool_confirmation(session, 0); });
}

// Runs the front call as a person's approval would: the decided-call road with all its checks.
bool run_front(session::Session& session) {
  const auto services = session::tool_call_services();
  if (!services->run_decided) return false;
  session::DecidedCallContext context;
  context.task_context = session.scheduled_context;
  context.config = session.config;
  context.agent_id = session.agent_id;
  context.tenant_id = session.tenant_binding;
  return services->run_decided(session, 0, context).has_value();
}

std::string enqueue(session::Session& session, const tasks::AiTask& task, const session::PendingToolCall& call,
                    std::string origin, std::int64_t ttl, const std::optional<std::string>& source) {
  tasks::ConfirmRouting routing;
  if (source) routing.approval_sources.push_back(*source);
  routing.origin = std::move(origin);
  routing.ttl_secs = ttl;
  routing.session_org_id = session.org_id;
  return tasks::enqueue_pending_confirm(task.id, task.name, call.tool_name, call.arguments, call.summary,
                                        session.config.project_root, routing);
}

// Announces the stored request `id` in the chat unless an earlier run did: whether it stands
// announced.
bool announce(bool english, const tasks::AiTask& task, const session::PendingToolCall& call, const std::string& id,
              std::string_view source) {
  if (const auto stored = tasks::find_pending_confirm(id); stored && stored->notified_at > 0) return true;
  if (!send_approval_card(english, task, call.tool_name, call.summary, id, source)) return false;
  tasks::mark_pending_confirm_notified(id);
  return true;
}

void count_push(session::Session& session, SettlementState& state, const std::string& id) {
  state.pushed_ids.insert(id);
  ++session.approval_requests_pushed;
}

}  // namespace

void install_remote_source_sender(RemoteSourceSender sender) {
  std::lock_guard lock(sender_slot().mu);
  sender_slot().sender = std::move(sender);
}

std::optional<std::string> approval_source_of(const tasks::AiTask& task) {
  if (task.run_policy.approval_source) {
    const std::string_view source = base::trim_unicode_space(*task.run_policy.approval_source);
    if (!source.empty()) return std::string(source);
  }
  if (std::ranges::find(task.notify, tasks::NotifyChannel::Telegram) == task.notify.end() || !task.notify_target)
    return std::nullopt;
  const std::string_view target = base::trim_unicode_space(*task.notify_target);
  if (target.empty()) return std::nullopt;
  return fmt::format("telegram:{}", target);
}

std::string approval_card_text(bool english, std::string_view task_name, std::string_view tool,
                               std::string_view description, std::string_view approval_id) {
  const std::string_view trimmed = base::trim_unicode_space(description);
  const std::string details =
      trimmed.empty() ? std::string("（无摘要 / no summary）") : base::truncate_with_ellipsis(trimmed, kCardDescriptionChars);
  constexpr int minutes = static_cast<int>(kApprovalLifetimeSecs / 60);
  if (english)
    return fmt::format(
        "⏳ Scheduled task \"{0}\" needs tool approval\n\nTool: `{1}`\nDetails: {2}\nApproval id: `{3}`\n\nReply "
        "`/approve {3}` to allow or `/deny {3}` to reject within {4} min.\n`/pending` lists all pending approvals for "
        "this chat.",
        task_name, tool, details, approval_id, minutes);
  return fmt::format(
      "⏳ 定时任务「{0}」需要工具授权\n\n工具: `{1}`\n说明: {2}\n授权 id: `{3}`\n\n{4} 分钟内回复 `/approve {3}` "
      "批准，或 `/deny {3}` 拒绝。\n`/pending` 查看本聊天全部待授权项。",
      task_name, tool, details, approval_id, minutes);
}

bool send_approval_card(bool english, const tasks::AiTask& task, std::string_view tool, std::string_view description,
                        std::string_view approval_id, std::string_view source) {
  if (send_to_remote_source(source, approval_card_text(english, task.name, tool, description, approval_id))) return true;
  log::warn(kPendingCallSettlementLog, fmt::format("任务「{}」授权卡发送失败（source={}, id={}）；仍可在桌面批准", task.name, source,
                                 approval_id));
  return false;
}

std::string task_policy_hint(const tasks::TaskRunPolicy& policy, bool english) {
  std::string allowlist;
  for (const auto& entry : policy.tool_allowlist) allowlist += (allowlist.empty() ? "" : ", ") + entry;
  if (allowlist.empty()) allowlist = "（空）";
  const std::string_view allow = policy.allow_all_tools ? "true" : "false";
  if (english)
    return fmt::format(
        "Task policy: auto_approve={} · allow_all_tools={} · allowlist={}. Add the rejected tools to the allowlist, or "
        "explicitly choose auto-approve all; unattended runs have no user to confirm, so a read-only policy will keep "
        "rejecting shell/email/fetch tools.",
        tasks::auto_approve_mode_name(policy.auto_approve), allow, allowlist);
  return fmt::format(
      "当前任务策略：auto_approve={} · allow_all_tools={} · "
      "allowlist={}。请在任务设置里把被拒工具加入允许列表，或显式选择「全部自动批准」；无人值守任务没有用户可点确认，"
      "只读策略会一直拒绝 shell/发信/抓取类工具。",
      tasks::auto_approve_mode_name(policy.auto_approve), allow, allowlist);
}

std::string stopped_text(bool english) { return english ? "Task cancelled (timed out)" : "任务已取消（超时）"; }

std::expected<std::size_t, std::string> settle_pending_calls(session::Session& session, const tasks::AiTask& task,
                                                             const std::optional<std::string>& source,
                                                             SettlementState& state, const base::CancelFlag& stop) {
  const bool english = session.in_english();
  const tasks::TaskRunPolicy policy = session.task_run_policy.value_or(task.run_policy);
  const bool remote = policy.remote_approval == tasks::RemoteApprovalMode::Ask && source.has_value();
  const std::uint32_t push_limit = std::max<std::uint32_t>(1, policy.max_pending_approvals);
  std::size_t executed = 0;
  while (!session.pending_tool_calls.empty()) {
    if (base::is_cancelled(stop)) return std::unexpected(stopped_text(english));
    const session::PendingToolCall call = session.pending_tool_calls.front();
    const permissions::TrustedToolNames trusted(session.trusted_categories.begin(), session.trusted_categories.end());
    switch (permissions::task_tool_approval(policy, call.tool_name, trusted, call.arguments)) {
      case permissions::TaskToolDecision::AutoApprove: {
        state.tools_used.push_back(call.tool_name);
        bool finished = false;
        answer_front(session, [&] {
          finished = run_front(session);
          if (!finished) session::handle_tool_confirmation(session, 0);
        });
        if (finished) ++executed;
        break;
      }
      case permissions::TaskToolDecision::Ask: {
        bool listed = false;
        if (remote && !denylisted(policy, call.tool_name) && session.approval_requests_pushed < push_limit) {
          const std::string id = enqueue(session, task, call, "policy_denied", kApprovalLifetimeSecs, source);
          bool counted = state.pushed_ids.contains(id);
          if (!counted && announce(english, task, call, id, *source)) {
            count_push(session, state, id);
            log::info(kPendingCallSettlementLog, fmt::format("任务「{}」工具 `{}` 已推送远程授权 (id={}, source={})", task.name,
                                           call.tool_name, id, *source));
            counted = true;
          }
          if (counted) {
            state.tools_rejected.push_back(fmt::format("{} (awaiting_approval:{})", call.tool_name, id));
            listed = true;
          }
        }
        if (!listed) state.tools_rejected.push_back(call.tool_name);
        reject_front(session);
        break;
      }
      case permissions::TaskToolDecision::QueueHighRisk: {
        const bool pushable = remote && session.approval_requests_pushed < push_limit;
        const std::string id = pushable ? enqueue(session, task, call, "queue_high_risk", kApprovalLifetimeSecs, source)
                                        : enqueue(session, task, call, "queue_high_risk", 0, std::nullopt);
        if (pushable && !state.pushed_ids.contains(id) && announce(english, task, call, id, *source))
          count_push(session, state, id);
        state.tools_rejected.push_back(fmt::format("{} (queued:{})", call.tool_name, id));
        log::warn(kPendingCallSettlementLog, fmt::format("任务「{}」高风险工具 `{}` 已入待确认队列 (id={})", task.name, call.tool_name, id));
        reject_front(session);
        break;
      }
    }
  }
  return executed;
}

}  // namespace zelt::scheduled_task
