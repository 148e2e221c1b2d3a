#include "ai/session/turn_rounds.hpp"

#include "ai/session/session.hpp"
#include "ai/session/slash_line_hooks.hpp"
#include "ai/session/team_room_hook.hpp"

#include "ai/session/session_grants.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "ai/agents/agent_resolution.hpp"
#include "ai/agents/builtin_agents.hpp"
#include "ai/permissions/channel_origin.hpp"
#include "ai/session/confirm_wait.hpp"
#include "ai/session/delegation/round/round_requests.hpp"
#include "ai/session/model_step.hpp"
#include "ai/session/project_instructions.hpp"
#include "ai/session/session_binding.hpp"
#include "ai/session/session_event.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/turn_loop.hpp"
#include "ai/tasks/approval_source.hpp"
#include "base/utf8.hpp"
#include "i18n/language_tag.hpp"
#include "i18n/localisation.hpp"
#include "i18n/message_bundle.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kProcessingStatus = "🧠 AI 正在处理…";
constexpr std::string_view kRoundLimitText = "回合轮次超限（12 轮），已停止";
constexpr std::string_view kNoAssistantText = "内置 assistant Agent 不可用";
bool persisting(const TurnHandles& handles) { return !handles.no_persist || !handles.no_persist->load(); }

template <class Change>
void with_live(const TurnHandles& handles, Change change) {
  if (!handles.live) return;
  std::lock_guard lock(handles.live->mu);
  change(handles.live->state);
}

void emit(const TurnHandles& handles, SessionEvent event) {
  if (handles.sink) handles.sink->emit(std::move(event));
}

std::string notice_text(const Session& session, std::string_view id, std::initializer_list<i18n::MessageArg> args) {
  const auto& tag = session.in_english() ? i18n::en_us_tag() : i18n::zh_cn_tag();
  return i18n::translate_key_with_args(tag, id, args);
}

// Sends a status line of the delegation to the live state, the client and the remote chat.
void report_delegation(Session& session, const TurnHandles& handles, const std::string& text, bool as_status) {
  with_live(handles, [&](SessionLiveState& live) { (as_status ? live.status : live.delegation_line) = text; });
  emit(handles, Status{text});
  if (session.remote_source_present && session.remote_sink) session.remote_sink(text, "progress");
}

bool history_has_assistant_text(const Session& session, std::string_view text) {
  for (const chat::ChatMessage& m : session.history())
    if (m.role == "assistant" && m.content_text() && base::trim_unicode_space(*m.content_text()) == text) return true;
  return false;
}

// The last user message's text before this turn's, for the correction check.
std::optional<std::string> previous_user_text(const Session& session, const StartTurn& turn) {
  const History& history = session.history();
  std::vector<const std::string*> users;
  for (const chat::ChatMessage& m : history)
    if (m.role == "user" && m.content_text()) users.push_back(m.content_text());
  if (users.empty()) return std::nullopt;
  if (turn.skip_pipeline && base::trimmed_unicode_space(*users.back()) == base::trimmed_unicode_space(turn.text)) {
    if (users.size() < 2) return std::nullopt;
    return *users[users.size() - 2];
  }
  return *users.back();
}

// The end of the turn that is the rounds' own (the frame does the rest).
void finish_rounds(Session& session, const TurnHandles& handles, const StartTurn& turn) {
  auto& services = services_of(session);
  with_live(handles, [](SessionLiveState& live) {
    live.busy = false;
    live.busy_model = false;
  });
  services.flush_turn_steering(session);
  services.update_turn_digest(session);
  if (persisting(handles)) services.write_turn_tail(session);
  services.queue_turn_end_checkpoint(session, turn.remote_source);
  if (persisting(handles)) services.persist_conversation(session);
}

}  // namespace

std::optional<std::string> SessionServices::run_slash_command_text(Session& session, std::string_view text) {
  const auto hooks = slash_line_hooks();
  if (!hooks->handle_line) return std::nullopt;
  return hooks->handle_line(session, text);
}

Result<void> SessionServices::record_team_room_message(Session& session, std::string_view source,
                                                      std::string_view text) {
  return record_in_team_room(session, source, text);
}

void SessionServices::record_slash_answer(Session& session, std::string_view answer) {
  if (const auto hooks = slash_line_hooks(); hooks->append_reply) return hooks->append_reply(session, answer);
  session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::Assistant, std::string(answer)));
}

Result<std::string> run_turn_rounds(Session& session, StartTurn& turn, TurnHandles& handles,
                                    const provider::ProviderTransport& transport) {
  auto& services = services_of(session);

  // Accepting the turn.
  session.session_flag = false;
  if (auto previous = previous_user_text(session, turn))
    services.detect_message_correction(session, *previous, turn.text, turn.remote_source.has_value());
  // A chat's turn has its source as the origin of the thread that runs it, whichever thread that
  // is, and as the approval source of the tasks it schedules, so their held-back calls ask that chat.
  std::optional<permissions::TurnOriginGuard> origin;
  std::optional<tasks::ApprovalSourceScope> approvals;
  if (turn.remote_source) {
    origin.emplace(*turn.remote_source);
    approvals.emplace(*turn.remote_source);
  }
  if (turn.remote_source) {
    if (auto ok = services.record_team_room_message(session, *turn.remote_source, turn.text); !ok)
      log::warn("ai.team_im", fmt::format("团队绑定失败（source={}）: {}", *turn.remote_source, ok.error().message));
    record_attachments_in_team_room(session, *turn.remote_source, turn.attachments);
  }

  if (auto answer = services.run_slash_command_text(session, turn.text)) {
    services.record_slash_answer(session, *answer);
    services.write_turn_tail(session);
    services.clear_open_step(session);
    if (persisting(handles)) services.persist_conversation(session);
    services.launch_pending_delegations(session, handles);
    services.update_turn_digest(session);
    services.queue_turn_end_checkpoint(session, turn.remote_source);
    services.sync_workflow_state(session);
    if (!session.app_actions.empty()) emit(handles, AppActions{std::exchange(session.app_actions, {})});
    finish_rounds(session, handles, turn);
    return std::move(*answer);
  }

  with_live(handles, [](SessionLiveState& live) {
    live.streamed_text.clear();
    live.streamed_reasoning.clear();
    live.status = std::string(kProcessingStatus);
  });
  if (!turn.skip_pipeline) {
    // A new user message: declined permissions cool down by one message.
    tick_access_cooldowns(session.access_declines);
    // The turn's own grants start empty; the message's wording may open tools for it.
    begin_user_turn_grants(session);
    apply_wording_grants(session, turn.text, /*user_authored=*/true, turn.remote_source.has_value());
    process_inbound_message(session, turn.text, turn.attachments, 0);
  }
  services.write_turn_tail(session);
  if (turn.remote_source) services.refresh_auto_permissions(session, turn.text);
  session.turn_usage = {};

  const std::string turn_agent_id = session.agent_id;
  std::uint32_t round_count = 0;
  bool had_running_members = false;
  std::string reply;

  for (;;) {
    if (handles.receiver)
      drain_commands_during_turn(*handles.receiver, *handles.cancel, *handles.shutdown, *handles.deferred_queue,
                                 *handles.pending_confirm_slot, *handles.delegation_control_queue);
    if (handles.own_sender) redeliver_deferred_commands(*handles.deferred_queue, *handles.own_sender);
    if (handles.cancel->load()) break;
    if (round_count == kMaxTurnRounds) {
      finish_rounds(session, handles, turn);
      return std::unexpected(Error(std::string(kRoundLimitText)));
    }
    ++round_count;
    with_live(handles, [](SessionLiveState& live) {
      live.busy = true;
      live.busy_model = true;
    });

    if (session.pending_tool_calls.empty()) {
      // The model step.
      services.launch_pending_delegations(session, handles);
      services.write_turn_tail(session);
      const bool running = !session.running_members->empty();
      if (running) {
        const std::vector<std::string> names = session.running_members->ids();
        std::string joined;
        for (const auto& name : names) {
          if (!joined.empty()) joined += session.in_english() ? ", " : "、";
          joined += name;
        }
        const std::string count = std::to_string(names.size());
        report_delegation(session, handles,
                          notice_text(session, "common-core-status-delegation-running",
                                      {{"count", count}, {"names", joined}}),
                          true);
      } else if (had_running_members) {
        report_delegation(session, handles, notice_text(session, "common-core-status-delegation-done", {}), false);
      }
      had_running_members = running;
      if (std::exchange(session.delegation_results_ready, false) && session.pending_tool_calls.empty()) {
        const bool failed = std::exchange(session.delegation_any_failed, false);
        process_inbound_message(session, failed ? kDelegationsFailedPrompt : kDelegationsDonePrompt, {}, 2);
        session.delegation_follow_up = true;
      }

      auto profile =
          agents::resolve_agent_profile(turn_agent_id, session.config.custom_agents, session.config.prompt_language);
      if (!profile) {
        for (auto& builtin : agents::builtin_agent_profile(session.config.prompt_language))
          if (builtin.id == "assistant") profile = std::move(builtin);
      }
      if (!profile) {
        emit(handles, ErrorEvent{std::string(kErrorAgent), std::string(kNoAssistantText)});
        break;
      }
      TurnRequest request;
      request.task_context = turn.task_context;
      request.config = session.config;
      request.agent_profile = std::move(profile);
      if (session.config.project_root)
        request.project_instructions = load_project_instructions(std::filesystem::path(*session.config.project_root));
      request.remote_source = turn.remote_source;

      install_turn_command_poller(TurnCommandPoller(handles));
      // While the turn's delegation rounds wait for their sub-agents, the driver's commands are
      // drained and a cancel stops every sub-agent of the round.
      std::optional<delegation::RoundCommandHook> round_hook;
      round_hook.emplace([poller = TurnCommandPoller(handles)](std::span<const delegation::SharedControlBlock> waiting) {
        delegation::on_round_wait(delegation::DriverWaitHost{poller}, waiting);
      });
      attach_session_sinks(session, make_active_tool_callback(handles.live), make_command_poll_callback(handles),
                           make_watchdog_prompt_callback(handles.live));
      const auto sink = actor_turn_sink(handles);
      auto outcome = drive_turn(session, request, turn_agent_id, turn.pass_through_first, turn.pass_through_second,
                                sink, handles.cancel, transport);
      if (handles.own_sender) redeliver_deferred_commands(*handles.deferred_queue, *handles.own_sender);
      services.collect_delegation_results(session);
      with_live(handles, [](SessionLiveState& live) {
        live.busy = false;
        live.busy_model = false;
      });
      remove_turn_command_poller();
      round_hook.reset();
      attach_session_sinks(session, nullptr, nullptr, nullptr);
      if (!outcome) {
        const std::string text = provider::fmt_api_error(outcome.error());
        log::warn("ai.session", fmt::format("模型回合失败: {}", text));
        finish_rounds(session, handles, turn);
        return std::unexpected(Error(text));
      }
      reply = std::move(*outcome);
      with_live(handles, [&](SessionLiveState& live) {
        live.final_text = reply;
        live.status.clear();
      });
      const std::string reply_trimmed = base::trimmed_unicode_space(reply);
      if (!reply_trimmed.empty() && !history_has_assistant_text(session, reply_trimmed)) {
        session.mutable_history().push_back(chat::text_message("assistant", reply));
      }
      const bool goes_on = !session.pending_tool_calls.empty() || !session.running_members->empty() ||
                           session.delegation_results_ready;
      if (goes_on && session.remote_source_present && session.remote_sink) session.remote_sink(reply, "progress");
      services.write_turn_tail(session);
      if (persisting(handles)) services.persist_conversation(session);
      services.sync_workflow_state(session);
      if (!session.app_actions.empty()) emit(handles, AppActions{std::exchange(session.app_actions, {})});
      had_running_members = !session.running_members->empty();
    }

    // The confirmation step: calls left pending wait for the user's answers; the next round
    // then asks the model with their results.
    if (handles.cancel->load()) break;
    if (session.pending_tool_calls.empty() && session.running_members->empty() && !session.delegation_results_ready)
      break;
    if (!session.pending_tool_calls.empty() && handles.receiver) {
      const ConfirmWaitEnd end = run_confirmation_wait(session, turn, handles);
      if (end == ConfirmWaitEnd::Stopped || end == ConfirmWaitEnd::Cancelled) break;
    } else if (!session.pending_tool_calls.empty()) {
      break;
    }
  }

  finish_rounds(session, handles, turn);
  return reply;
}

}  // namespace zelt::session
