#include "ai/scheduled_task/scheduled_turns.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "ai/provider_error/api_error.hpp"
#include "ai/scheduled_task/delivery_verdict.hpp"
#include "ai/scheduled_task/digest_mail.hpp"
#include "ai/scheduled_task/final_reply_verdict.hpp"
#include "ai/scheduled_task/pending_call_settlement.hpp"
#include "ai/scheduled_task/run_prompt_texts.hpp"
#include "ai/scheduled_task/task_context_trim.hpp"
#include "ai/session/auto_continue.hpp"
#include "ai/session/model_step.hpp"
#include "ai/session/new_session.hpp"
#include "ai/session/session.hpp"
#include "ai/session/turn_loop.hpp"
#include "log/log.hpp"

namespace zelt::scheduled_task {

namespace {

constexpr std::string_view kTaskTarget = "ai.task";

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

std::string continuations_spent_text(std::size_t count, bool english, std::string_view suffix) {
  return english ? fmt::format("Scheduled task did not finish within the continuation budget (outer continues: {}){}",
                               count, suffix)
                 : fmt::format("定时任务未在续跑上限内完成（已外层续跑 {} 次）{}", count, suffix);
}

// One turn, retried once after compaction when the request was too large for the model's context.
session::TurnOutcome run_turn(session::Session& session, const session::TurnRequest& request,
                              const base::CancelFlag& stop) {
  const session::TurnSink sink = [](const session::TurnEvent&) {};
  auto outcome = session::run_tool_rounds(session, request, sink, stop);
  if (outcome || !is_context_overflow_error(provider::fmt_api_error(outcome.error()))) return outcome;
  log::warn(kTaskTarget, fmt::format("定时任务 API 失败，压缩上下文后重试: {}", provider::fmt_api_error(outcome.error())));
  trim_task_context(session, TrimForce::Always);
  return session::run_tool_rounds(session, request, sink, stop);
}

// The calls the turn's batches ran at once (the policy approved them up front): the tool calls of
// the assistant messages from `from` on that are not among the calls left waiting.
void note_batch_calls(const session::Session& session, std::size_t from, std::vector<std::string>& used) {
  const auto& history = session.history();
  for (std::size_t i = std::min(from, history.size()); i < history.size(); ++i) {
    const chat::ChatMessage& message = history[i];
    if (message.role != "assistant" || !message.has_tool_calls()) continue;
    for (const auto& call : *message.tool_calls) {
      const bool waiting = std::ranges::any_of(session.pending_tool_calls,
                                               [&](const session::PendingToolCall& p) { return p.call_id == call.id; });
      if (!waiting) used.push_back(call.function.name);
    }
  }
}

}  // namespace

void apply_task_run_policy(session::Session& session, const tasks::TaskRunPolicy& policy, std::string_view prompt) {
  session.task_run_policy = policy;
  session.task_prompt = std::string(prompt);
  session::auto_trust_write_for_developer_agent(session);
  const bool everything = policy.allow_all_tools || policy.auto_approve == tasks::TaskAutoApproveMode::All;
  if (!everything && policy.auto_approve == tasks::TaskAutoApproveMode::None) return;
  session.plan_pending = false;
  session.plan_approved = true;
  if (everything) {
    session.trusted_categories.insert({"Read", "Write", "Shell", "AppControl", "WebSearch"});
  } else if (policy.auto_approve == tasks::TaskAutoApproveMode::ReadOnly) {
    session.trusted_categories.insert({"Read", "WebSearch"});
  }
}

std::expected<std::string, std::string> run_scheduled_task(session::Session& session,
                                                           const session::TurnRequest& request,
                                                           const tasks::AiTask& task, std::string_view prompt,
                                                           const base::CancelFlag& stop,
                                                           std::vector<std::string>& tools_used,
                                                           std::vector<std::string>& tools_rejected) {
  const bool english = session.in_english();
  apply_task_run_policy(session, task.run_policy, prompt);
  const auto source = approval_source_of(task);
  SettlementState settlement;
  std::size_t continued = 0;
  std::string reply;
  bool spent = false;
  const auto sync_lists = [&] {
    tools_used = settlement.tools_used;
    tools_rejected = settlement.tools_rejected;
  };
  for (std::size_t pass = 0; pass < kMaxTurnPasses; ++pass) {
    if (base::is_cancelled(stop)) return std::unexpected(stopped_text(english));
    trim_task_context(session, TrimForce::IfLarge);
    const std::size_t turn_start = session.history().size();
    auto outcome = run_turn(session, request, stop);
    if (!outcome) return std::unexpected(provider::fmt_api_error(outcome.error()));
    reply = std::move(*outcome);
    note_batch_calls(session, turn_start, settlement.tools_used);

    const auto executed = settle_pending_calls(session, task, source, settlement, stop);
    sync_lists();
    if (!executed) return std::unexpected(executed.error());
    const std::size_t k = *executed;

    const auto& messages = session.history();
    if (no_send_condition_met(prompt, reply, messages)) return judge_final_reply(session, reply, prompt, tools_used);
    if (is_placeholder_task_reply(reply)) {
      if (k > 0 && continued < kMaxContinuations) {
        ++continued;
        continue;
      }
      if (k > 0) return std::unexpected(continuations_spent_text(continued, english, ""));
      if (session.approval_requests_pushed > 0)
        return std::unexpected(english ? fmt::format("Waiting for tool approval ({} request(s) sent to the source "
                                                     "chat); the task resumes after approval.",
                                                     session.approval_requests_pushed)
                                       : fmt::format("等待工具授权（{} 项已推送到来源聊天）；批准后将自动续跑。",
                                                     session.approval_requests_pushed));
      if (tools_rejected.empty())
        return std::unexpected(std::string(english ? "Scheduled task unfinished: actions are pending confirmation but "
                                                     "no tool ran"
                                                   : "定时任务未完成：操作待确认但未执行任何工具"));
      return std::unexpected(english ? fmt::format("Scheduled task tools rejected or unauthorized: {}. {}",
                                                   joined(tools_rejected), task_policy_hint(task.run_policy, true))
                                     : fmt::format("定时任务工具被拒绝或未授权: {}。{}", joined(tools_rejected),
                                                   task_policy_hint(task.run_policy, false)));
    }
    const auto root = config::resolve_workspace_root(session.config);
    if (!session::should_auto_continue(session)) {
      const SentMail mail = last_sent_email_body(messages, root);
      if (!needs_delivery_continuation(reply, prompt, tools_used, mail, messages))
        return judge_final_reply(session, reply, prompt, tools_used);
    }
    if (continued >= kMaxContinuations) {
      spent = true;
      break;
    }
    ++continued;
    session.call_repetition = {};
    session.tool_round = 0;
    const SentMail mail = last_sent_email_body(messages, root);
    const std::string text =
        continuation_prompt(reply, prompt, tools_used, mail, messages, continued, root, english);
    session::process_inbound_message(session, text, {}, 2);
  }
  if (!spent)
    return std::unexpected(english ? std::string("Maximum tool rounds reached") : std::string("达到最大工具轮次"));

  if (email_required_but_not_sent(prompt, tools_used) &&
      !send_digest_file_directly(session.config, task.name, prompt, task.notify_target)) {
    tools_used.push_back("send_email");
    session.digest_emailed = true;
    log::info(kTaskTarget, fmt::format("任务「{}」续跑耗尽，已根据 digest.md 自动发信", task.name));
    return english ? std::string("(system) The digest email was sent automatically from `.zelt-agent/digest.md`.")
                   : std::string("（系统）已根据 `.zelt-agent/digest.md` 自动发送简报邮件至收件人。");
  }
  const std::string_view suffix =
      email_required_but_not_sent(prompt, tools_used)
          ? (english ? " (send_email was never called — check SMTP config or simplify the prompt/search count)"
                     : "（尚未调用 send_email，请检查 SMTP 配置或精简 Prompt/检索次数）")
      : is_suspension_reply(reply) ? (english ? " (the model claimed to suspend/pause the task)" : "（模型声称挂起/暂停任务）")
                                   : "";
  return std::unexpected(continuations_spent_text(continued, english, suffix));
}

}  // namespace zelt::scheduled_task
