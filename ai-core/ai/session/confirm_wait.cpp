#include "ai/session/confirm_wait.hpp"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ai/session/confirm_prompt.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_binding.hpp"
#include "ai/session/session_event.hpp"
#include "ai/session/session_loop.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_batch_close.hpp"
#include "ai/session/tool_call_services.hpp"
#include "i18n/language_tag.hpp"
#include "i18n/localisation.hpp"
#include "i18n/message_bundle.hpp"
#include "log/log.hpp"
#include "log/message_text.hpp"
#include "base/overloaded.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kConfirmWaitLog = "ai.session";

std::string notice(const Session& session, std::string_view id, std::initializer_list<i18n::MessageArg> args) {
  const auto& tag = session.in_english() ? i18n::en_us_tag() : i18n::zh_cn_tag();
  return i18n::translate_key_with_args(tag, id, args);
}

std::optional<std::size_t> position_of(const Session& session, std::string_view call_id) {
  for (std::size_t i = 0; i < session.pending_tool_calls.size(); ++i)
    if (session.pending_tool_calls[i].call_id == call_id) return i;
  return std::nullopt;
}

// The answer of a pending call when no owner filled the slot: the call's result message, the call
// out of the pending list, and the batch committed once nothing is pending.
void answer_pending_call(Session& session, std::size_t pending, std::string text, std::string_view status) {
  const PendingToolCall call = session.pending_tool_calls[pending];
  chat::ChatMessage message = chat::text_message("tool", text);
  message.tool_call_id = call.call_id;
  message.name = call.tool_name;
  session.mutable_history().push_back(std::move(message));
  session.stashed_batch.result_call_ids.push_back(call.call_id);
  services_of(session).journal_tool_outcome(session, call.call_id, call.tool_name, call.arguments, text, status);
  session.pending_tool_calls.erase(session.pending_tool_calls.begin() + static_cast<std::ptrdiff_t>(pending));
  if (session.pending_tool_calls.empty()) commit_tool_batch_results(session);
}

struct Wait {
  Wait(Session& s, const StartTurn& t, TurnHandles& h) : session(s), turn(t), handles(h) {}
  Session& session;
  const StartTurn& turn;
  TurnHandles& handles;
  SessionServices& services = services_of(session);
  PublicationCache cache;
  std::chrono::steady_clock::time_point started = services.now();
  std::uint64_t timeout_secs = 0;
  std::set<std::string> announced;
  std::set<std::string> auto_approved;
  std::optional<std::string> last_summary_key;
  std::uint32_t trust_uses = 0;

  const EventSink& sink() const { return *handles.sink; }
  void emit(SessionEvent event) const { handles.sink->emit(std::move(event)); }
  void status(std::string text) const { set_live_status(*handles.live, sink(), std::move(text)); }
  void publish() { publish_live_state(*handles.live, session, cache, services.now()); }
  void cancel() const { handles.cancel->store(true); }

  void enter() {
    const bool english = session.in_english();
    if (turn.remote_source && session.remote_runtime && session.remote_sink) {
      const std::string message = confirm_message(session.pending_tool_calls, english);
      if (!message.empty()) {
        // The waiting calls are published before the chat is asked: an answer that comes back at
        // once must find the turn waiting for it, not be queued as a new message.
        publish();
        session.remote_sink(message, kConfirmRequestLabel);
      }
    }
    timeout_secs = turn.confirm_timeout_secs.value_or(session.config.task.remote_confirm_timeout_secs);
  }

  void announce(const std::set<std::string>& trusted) {
    std::vector<std::string> tools;
    std::size_t items = 0;
    for (const PendingToolCall& call : session.pending_tool_calls) {
      if (trusted.contains(call.call_id)) continue;
      ++items;
      tools.push_back(call.tool_name);
      if (!announced.insert(call.call_id).second) continue;
      ConfirmRequest request;
      request.call_id = call.call_id;
      request.tool = call.tool_name;
      request.arguments = call.arguments.is_null() ? std::string("{}") : call.arguments.dump();
      request.detail = call.summary;
      request.trust_uses = trust_uses;
      emit(std::move(request));
    }
    if (items == 0) return;
    std::sort(tools.begin(), tools.end());
    tools.erase(std::unique(tools.begin(), tools.end()), tools.end());
    std::string key, summary;
    for (const std::string& tool : tools) {
      if (!key.empty()) key += ",";
      key += tool;
      if (!summary.empty()) summary += session.in_english() ? ", " : "、";
      summary += tool;
    }
    key += "|" + std::to_string(items);
    if (key == last_summary_key) return;
    last_summary_key = key;
    status(notice(session, "common-core-status-waiting-approval",
                  {{"summary", summary}, {"count", std::to_string(items)}}));
  }

  void finish_decision() {
    services.sync_workflow_state(session);
    if (!session.app_actions.empty()) emit(AppActions{std::exchange(session.app_actions, {})});
  }

  void confirm(const ToolConfirm& answer, bool automatic) {
    auto pending = position_of(session, answer.call_id);
    if (!pending) {
      log::warn(kConfirmWaitLog, fmt::format("ToolConfirm 忽略：pending_tools 中找不到 call_id={}（可能已被自动批准或批次已处理）",
                                  answer.call_id));
      if (!answer.approved) {
        std::string text = notice(session, "common-core-status-reject-stale", {});
        emit(Status{text});
        session.mutable_history().push_back(chat::text_message("system", std::move(text)));
      }
      return;
    }
    started = services.now();
    const std::string tool = session.pending_tool_calls[*pending].tool_name;
    const auto slots = tool_call_services();
    if (answer.approved) {
      if (answer.trust_uses > 0 && session.remote_runtime)
        services.grant_remote_tool_uses(session, tool, std::min(answer.trust_uses, kMaxTrustUses));
      const bool english = session.in_english();
      status(automatic ? fmt::format(fmt::runtime(english ? "✅ Auto-approved for this session, running {}…"
                                                          : "✅ 已按会话信任授权，正在执行「{}」…"),
                                     tool)
                       : fmt::format(fmt::runtime(english ? "✅ Approved, running {}…" : "✅ 已授权，正在执行「{}」…"),
                                     tool));
      session.decided_call_ids.insert(answer.call_id);
      publish();
      Result<void> ran;
      if (slots->run_decided) {
        DecidedCallContext context;
        context.task_context = turn.task_context;
        context.pass_through_first = turn.pass_through_first;
        context.pass_through_second = turn.pass_through_second;
        context.config = session.config;
        context.agent_id = session.agent_id;
        context.tenant_id = session.tenant_binding;
        ran = slots->run_decided(session, *pending, context);
      } else {
        answer_pending_call(session, *pending, tool_unavailable_text(tool), "error");
      }
      if (!ran) {
        log::warn(kConfirmWaitLog, fmt::format("批准执行失败: {}", ran.error().message));
        emit(ErrorEvent{std::string(kErrorApproveFailed), fmt::format("批准执行失败：{}", ran.error().message)});
      }
    } else {
      const PendingToolCall call = session.pending_tool_calls[*pending];
      if (slots->reject) {
        slots->reject(session, *pending);
      } else {
        const bool permission_request = access_key(call.tool_name, call.arguments).has_value();
        answer_pending_call(session, *pending,
                            permission_request ? access_denial_result(call.tool_name, call.arguments)
                                               : std::string(kRejectedCallText),
                            "error");
      }
      // A declined permission request is not asked for again during the next user messages.
      record_access_denial(session.access_declines, call.tool_name, call.arguments);
      const std::size_t remaining = session.pending_tool_calls.size();
      status(remaining > 0 ? notice(session, "common-core-status-rejected-tool",
                                    {{"tool", tool}, {"remaining", std::to_string(remaining)}})
                           : notice(session, "common-core-status-rejected-stopped", {{"tool", tool}}));
      if (session.config.task.pause_after_tool_reject && remaining == 0) cancel();
      if (remaining == 0) {
        if (auto closing = services.take_batch_closing_notice(session)) {
          status(*closing);
          session.mutable_history().push_back(chat::text_message("system", *closing));
        }
      }
    }
    finish_decision();
  }

  // After an answer typed in a chat: with nothing pending any more, a rejecting answer stops the
  // turn when rejections do.
  void reject_check(std::string_view text) {
    if (!session.pending_tool_calls.empty() || !session.config.task.pause_after_tool_reject) return;
    const std::string choice = parse_confirm_choice(text);
    if (choice == "2" || choice == "4") cancel();
  }

  // The turn's frame persists the conversation and calls `on_turn_finished`; the actor's loop
  // stops at its next wait on the shutdown flag.
  void stop() {
    handles.shutdown->store(true);
    cancel();
  }

  // Handles one command; false when the actor stops.
  bool handle(SessionCommand command) {
    bool go_on = true;
    std::visit(
        base::Overloaded{
            [&](Shutdown&) {
              stop();
              go_on = false;
            },
            [&](StartTurn& c) {
              log::warn(kConfirmWaitLog, fmt::format("确认等待中收到 StartTurn（宿主未排队）：按纠偏入队: {}",
                                          log::single_line_preview(c.text, 80)));
              services.enqueue_steering(session, std::move(c.text));
            },
            [&](Cancel&) {
              interrupt_pending_batch(session);
              cancel();
            },
            [&](Interrupt& c) {
              if (!c.text.empty()) services.enqueue_steering(session, std::move(c.text));
              interrupt_pending_batch(session);
              cancel();
            },
            [&](RepairInterrupted& c) { services.repair_tool_batch(session, c.reason); },
            [&](ToolConfirm& c) { confirm(c, false); },
            [&](WatchdogChoice& c) { answer_pending_confirm(*session.pending_confirm_slot, c.request_id, c.decision); },
            [&](TrustTool& c) {
              services.trust_tool_in_session(session, c.tool);
              emit(Status{notice(session, "common-core-status-trust-granted", {{"name", c.tool}})});
            },
            [&](ClearToolTrust&) { services.clear_session_trust(session); },
            [&](ToolGrantChoice& c) { services.record_grant_choice(session, c.tool, c.scope, c.accept); },
            [&](PushSteering& c) { services.enqueue_steering(session, std::move(c.text)); },
            [&](RemoteConfirm& c) {
              std::string answer = services.resolve_confirm_reply(session, c.text);
              reject_check(c.text);
              emit(Reply{std::move(answer)});
            },
            [&](PendingUserInput& c) {
              std::string answer = services.handle_message_while_busy(session, c.text);
              reject_check(c.text);
              if (!answer.empty()) emit(Reply{std::move(answer)});
              services.sync_workflow_state(session);
              if (!session.app_actions.empty()) emit(AppActions{std::exchange(session.app_actions, {})});
            },
            [&](PlanAction& c) { handle_plan_action(session, c.approve, sink()); },
            [&](DelegationControl& c) {
              status(services.handle_delegation_control(session, c.action, c.target, c.argument));
              services.sync_workflow_state(session);
            },
            // GrantTool, RevokeToolGrant, ReviewToolGrant, SetToolGrantExpiry, SwitchConversation,
            // ReloadConfig and SyncIdeState are answered as while idle.
            [&](auto&) { handle_idle_command(session, std::move(command), sink()); },
        },
        command);
    return go_on;
  }

  ConfirmWaitEnd run() {
    enter();
    while (!handles.cancel->load()) {
      publish();
      if (session.pending_tool_calls.empty()) return ConfirmWaitEnd::Settled;
      if (turn.remote_source) services.touch_remote_source_activity(session, *turn.remote_source);
      trust_uses = std::min(session.config.task.remote_tool_trust_after_approvals, kMaxTrustUses);
      std::set<std::string> trusted;
      for (const PendingToolCall& call : session.pending_tool_calls)
        if (!session.decided_call_ids.contains(call.call_id) && services.session_trusts_tool(session, call.tool_name))
          trusted.insert(call.call_id);
      announce(trusted);

      if (timeout_secs != 0 && services.now() - started > std::chrono::seconds(timeout_secs)) {
        interrupt_pending_batch(session);
        emit(ErrorEvent{std::string(kErrorConfirmTimeout),
                        fmt::format("确认等待超时（{}s），已自动拒绝该批次", timeout_secs)});
        return ConfirmWaitEnd::TimedOut;
      }

      const PendingToolCall* automatic = nullptr;
      for (const PendingToolCall& call : session.pending_tool_calls)
        if (trusted.contains(call.call_id) && !auto_approved.contains(call.call_id)) {
          automatic = &call;
          break;
        }
      if (automatic) {
        const std::string call_id = automatic->call_id;
        auto_approved.insert(call_id);
        log::info(kConfirmWaitLog, fmt::format("会话信任命中，自动批准 {}（call_id={}）｜[#120诊断] conv={} orch={} session_grants={} "
                                    "allow_curl_wget={}",
                                    automatic->tool_name, call_id, session.conversation_id, session.agent_id,
                                    0, session.config.permissions.security.allow_curl_wget));
        confirm(ToolConfirm{call_id, 0, true}, true);
        continue;
      }

      std::unique_lock lock(handles.receiver->mu);
      auto next = handles.receiver->channel->receive_for(kConfirmReceiveWait);
      lock.unlock();
      if (!next) {
        if (next.error() == base::ReceiveError::Closed) {
          stop();
          return ConfirmWaitEnd::Stopped;
        }
        services.expire_delegated_confirmations(session);
        continue;
      }
      if (!handle(std::move(*next))) return ConfirmWaitEnd::Stopped;
    }
    return ConfirmWaitEnd::Cancelled;
  }
};

}  // namespace

ConfirmWaitEnd run_confirmation_wait(Session& session, const StartTurn& turn, TurnHandles& handles) {
  Wait wait(session, turn, handles);
  return wait.run();
}

}  // namespace zelt::session
