#include "ai/session/session_loop.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ai/session/delegation/paused_scenes.hpp"
#include "ai/session/delegation/round/delegation_drive.hpp"
#include "ai/session/hot_reload.hpp"
#include "ai/session/new_session.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_trace.hpp"
#include "ai/session/session_inbox.hpp"
#include "ai/session/session_notices.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/session_shells.hpp"
#include "ai/session/task_notices.hpp"
#include "ai/session/turn_commands.hpp"
#include "base/path_names.hpp"
#include "log/log.hpp"
#include "base/overloaded.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kSessionLoopLog = "ai.session";

NoticeLanguage language_of(const Session& session) {
  return session.in_english() ? NoticeLanguage::English : NoticeLanguage::Chinese;
}

void emit_notice(const Session& session, const EventSink& sink, std::string_view id) {
  sink.emit(Status{session_notice(language_of(session), id)});
}

bool is_existing_directory(const std::string& text) {
  std::error_code ec;
  return !text.empty() && std::filesystem::is_directory(text, ec);
}

void stop_sequence(Session& session, const DriverInputs& inputs) {
  auto& services = services_of(session);
  if (session.open_step) services.clear_open_step(session);
  services.write_turn_tail(session);
  if (!inputs.no_persist->load()) services.persist_conversation(session);
}

// Steering messages that waited too long move to the next turn; the user is told so.
void run_upkeep(Session& session) { expire_stale_steering(session); }

void switch_conversation_command(Session& session, SwitchConversation command) {
  auto& services = services_of(session);
  const std::string& id = command.conversation_id;
  if (id.empty()) {
    if (session.conversation_id.empty()) services.start_new_conversation(session, command.first_message);
    return;
  }
  if (id == session.conversation_id) return;
  // The id comes from the client and names the conversation's file: it must stand as one path
  // component before any store sees it. A refused id ends on a random one, as a failed creation
  // does.
  const auto checked = base::checked_path_component(id);
  Result<void> switched =
      checked ? services.switch_conversation(session, id) : Result<void>(std::unexpected(checked.error()));
  if (switched) return;
  log::warn(kSessionLoopLog, fmt::format("{}；按客户端话题 id 新建会话承载本轮（id={}）", switched.error().message, id));
  Result<void> created = checked ? services.start_conversation_with_id(session, id, command.first_message)
                                 : Result<void>(std::unexpected(checked.error()));
  if (created) return;
  log::warn(kSessionLoopLog, fmt::format("{}；退回随机 id 新建会话", created.error().message));
  services.start_new_conversation(session, command.first_message);
}

void sync_ide_state(Session& session, SyncIdeState command) {
  auto& services = services_of(session);
  if (command.config) session.config = std::move(*command.config);
  // What the sync adds to the session's configuration, stored in the global file afterwards: the
  // given configuration is the file's own, so only these keys are stored, never the whole view.
  std::vector<std::string> added_roots;
  std::optional<std::string> taken_root;
  for (const auto& root : command.authorized_roots)
    if (is_existing_directory(root) && services.add_authorized_root(session.config, root)) added_roots.push_back(root);

  if (command.project_root && is_existing_directory(*command.project_root)) {
    if (session.config.project_root != command.project_root) taken_root = *command.project_root;
    session.config.project_root = *command.project_root;
    if (services.add_authorized_root(session.config, *command.project_root)) added_roots.push_back(*command.project_root);
    session.workspace_root = *command.project_root;
  } else if (command.default_workspace && is_existing_directory(*command.default_workspace)) {
    session.workspace_root = *command.default_workspace;
  } else if (session.config.default_workspace && is_existing_directory(*session.config.default_workspace)) {
    session.workspace_root = *session.config.default_workspace;
  } else {
    session.workspace_root.reset();
  }

  auto runtime = session.remote_runtime ? session.remote_runtime : remote_runtime();
  publish_config_snapshot(*runtime, session.config);
  set_runtime_state_text(*runtime, session.config.remote.api_token);

  if (added_roots.empty() && !taken_root) return;
  auto saved = services.update_config([&](config::AiConfig& stored) -> Result<void> {
    for (const auto& root : added_roots) services.add_authorized_root(stored, root);
    if (taken_root) stored.project_root = *taken_root;
    return {};
  });
  if (!saved) log::warn(kSessionLoopLog, fmt::format("IDE 状态同步后保存配置失败: {}", saved.error().message));
}

// The handles a turn of this driver shares with the actor; each frame gets a deferred queue of
// its own.
TurnHandles driver_handles(const Session& session, const DriverInputs& inputs, const std::shared_ptr<EventSink>& sink) {
  return TurnHandles{inputs.receiver,         inputs.own_sender,           inputs.cancel,
                     inputs.shutdown,         std::make_shared<DeferredQueue>(), session.pending_confirm_slot,
                     session.delegation_control_queue, inputs.live,        sink,
                     inputs.no_persist};
}

// Between commands: delegated calls left waiting too long are rejected, and delegations with
// work to do run their rounds while the driver keeps taking commands (a cancel stops the
// sub-agents; other commands wait for the next pass of the loop).
void drive_delegations_between_turns(Session& session, const DriverInputs& inputs,
                                     const std::shared_ptr<EventSink>& sink, PublicationCache& cache) {
  auto& services = services_of(session);
  services.expire_delegated_confirmations(session);
  if (!session.parked.delegation_resume_pending) return;
  TurnHandles handles = driver_handles(session, inputs, sink);
  delegation::BackgroundDriveHooks hooks;
  hooks.each_iteration = [&] { publish_live_state(*inputs.live, session, cache, services.now()); };
  hooks.notice = [&](std::string text) { sink->emit(Status{std::move(text)}); };
  delegation::run_background_delegations(session, delegation::DriverWaitHost{TurnCommandPoller(handles)}, hooks);
  redeliver_deferred_commands(*handles.deferred_queue, *inputs.own_sender);
  // The control actions that arrived during the last round.
  delegation::drain_delegation_control_queue(session, hooks.notice);
  inputs.cancel->exchange(false);
  publish_live_state(*inputs.live, session, cache, services.now());
}

void run_turn_frame(Session& session, StartTurn turn, const DriverInputs& inputs,
                    const std::shared_ptr<EventSink>& sink, PublicationCache& cache) {
  auto& services = services_of(session);
  if (turn.agent_id && !turn.agent_id->empty()) session.agent_id = *turn.agent_id;
  session.remote_source_present = turn.remote_source.has_value();
  session.remote_source = turn.remote_source.value_or("");
  // The chat of a remote turn is this thread's progress source while the turn runs.
  const auto progress_runtime = turn.remote_source ? remote_runtime_installed() : nullptr;
  if (progress_runtime) set_progress_source(*turn.remote_source, *progress_runtime);
  session.turn_cancel = inputs.cancel;
  inputs.turn_finished->exchange(false);
  if (turn.on_turn_started && *turn.on_turn_started) (*turn.on_turn_started)();
  {
    std::lock_guard lock(inputs.live->mu);
    auto& live = inputs.live->state;
    live.streamed_text.clear();
    live.streamed_reasoning.clear();
    live.turn_start_conversation_id = session.conversation_id;
    live.turn_start_message_count = session.history().size();
  }

  TurnHandles handles = driver_handles(session, inputs, sink);
  auto reply = services.run_turn(session, turn, handles);
  // Whatever the turn set aside and did not give back yet goes to the actor's next wait.
  redeliver_deferred_commands(*handles.deferred_queue, *inputs.own_sender);
  // The control actions that arrived while the turn ran.
  delegation::drain_delegation_control_queue(session, [&](std::string text) { sink->emit(Status{std::move(text)}); });
  if (reply) {
    trace_assistant_message(session.config, *reply, session.agent_id, session.conversation_id,
                            session.conversation.turn_count);
  } else {
    sink->emit(ErrorEvent{std::string(kErrorTurn), reply.error().message});
  }

  {
    std::lock_guard lock(inputs.live->mu);
    auto& live = inputs.live->state;
    live.streamed_text.clear();
    live.streamed_reasoning.clear();
    live.busy = false;
    live.busy_model = false;
    if (reply) live.final_text = *reply;
  }
  publish_live_state(*inputs.live, session, cache, services.now());

  TurnDone done;
  done.conversation_id = session.conversation_id;
  if (inputs.include_turn_messages) {
    done.ui_messages = session.ui_messages();
    done.api_messages = session.history();
  }
  done.app_actions = std::exchange(session.app_actions, {});
  done.tool_result_marker = session.tool_result_marker;
  done.pending_tool_calls = session.pending_tool_calls.size();
  done.session_counter = session.session_counter;
  done.usage = session.turn_usage;
  sink->emit(std::move(done));

  session.turn_cancel.reset();
  if (progress_runtime) clear_progress_source_if(session.remote_source, *progress_runtime);
  session.remote_source_present = false;
  session.remote_source.clear();
  inputs.cancel->exchange(false);
  inputs.turn_finished->exchange(true);
  if (turn.on_turn_finished && *turn.on_turn_finished) (*turn.on_turn_finished)();
}

}  // namespace

void set_live_status(LiveStateCell& live, const EventSink& sink, std::string text) {
  {
    std::lock_guard lock(live.mu);
    live.state.status = text;
  }
  sink.emit(Status{std::move(text)});
}

void handle_plan_action(Session& session, bool approve, const EventSink& sink) {
  auto& services = services_of(session);
  const bool awaiting = session.execution_plan ? (session.plan_pending || !session.plan_approved) : session.plan_pending;
  std::string answer;
  if (awaiting) {
    answer = approve ? services.approve_plan_execution(session) : services.reject_plan_execution(session);
  } else if (approve) {
    answer = session.in_english() ? "No plan is awaiting approval." : "当前没有待批准的计划。";
  } else {
    answer = session.in_english() ? "No plan to reject." : "当前没有可拒绝的计划。";
  }
  sink.emit(Reply{std::move(answer)});
}

void handle_idle_command(Session& session, SessionCommand command, const EventSink& sink) {
  auto& services = services_of(session);
  auto status = [&](std::string text) { sink.emit(Status{std::move(text)}); };
  std::visit(
      base::Overloaded{
          [&](Cancel&) { emit_notice(session, sink, kNoticeNoActiveTurn); },
          [&](Interrupt&) { emit_notice(session, sink, kNoticeNoActiveTurn); },
          [&](ToolGrantChoice&) { emit_notice(session, sink, kNoticeNoActiveTurn); },
          [&](RepairInterrupted& c) { services.repair_tool_batch(session, c.reason); },
          [&](ToolConfirm& c) {
            emit_notice(session, sink, c.approved ? kNoticeNoPendingApprove : kNoticeNoPendingReject);
          },
          [&](WatchdogChoice&) {},
          [&](TrustTool& c) { services.trust_tool_in_session(session, c.tool); },
          [&](ClearToolTrust&) { services.clear_session_trust(session); },
          [&](GrantTool& c) {
            auto granted = services.grant_tool_from_settings(session, c.tool, c.skip_confirm, c.expires_at);
            status(granted ? fmt::format("✅ 已长期授权工具 `{}`（所有 Agent，含以后新建）", c.tool)
                           : fmt::format("❌ 授权失败：{}", granted.error().message));
          },
          [&](RevokeToolGrant& c) {
            auto revoked = services.revoke_tool_grant(session, c.tool);
            if (!revoked) return status(fmt::format("❌ 撤销失败：{}", revoked.error().message));
            status(*revoked ? fmt::format("✅ 已撤销工具 `{}` 的长期授权", c.tool)
                            : fmt::format("工具 `{}` 没有长期授权", c.tool));
          },
          [&](ReviewToolGrant& c) {
            auto reviewed = services.review_tool_grant(session, c.tool);
            status(reviewed ? fmt::format("✅ 已复核工具 `{}`（{}）", c.tool, *reviewed)
                            : fmt::format("❌ 复核失败：{}", reviewed.error().message));
          },
          [&](SetToolGrantExpiry& c) {
            auto expiry = services.set_tool_grant_expiry(session, c.tool, c.expires_at);
            if (!expiry) return status(fmt::format("❌ 设置有效期失败：{}", expiry.error().message));
            status(*expiry ? fmt::format("✅ 工具 `{}` 过期时间={}", c.tool, **expiry)
                           : fmt::format("✅ 工具 `{}` 已设为永久", c.tool));
          },
          [&](PushSteering& c) { services.enqueue_steering(session, std::move(c.text)); },
          [&](RemoteConfirm& c) { sink.emit(Reply{services.resolve_confirm_reply(session, c.text)}); },
          [&](PlanAction& c) { handle_plan_action(session, c.approve, sink); },
          [&](DelegationControl& c) {
            status(services.handle_delegation_control(session, c.action, c.target, c.argument));
          },
          [&](SwitchConversation& c) { switch_conversation_command(session, std::move(c)); },
          [&](ReloadConfig&) {
            const std::optional<std::string> project_root = session.config.project_root;
            status(hot_reload_config(session, project_root));
          },
          [&](SyncIdeState& c) { sync_ide_state(session, std::move(c)); },
          [&](auto&) {
            log::warn(kSessionLoopLog, fmt::format("空闲态收到当前不处理的命令: {}", session_command_name(command)));
          },
      },
      command);
}

void publish_live_state(LiveStateCell& live, Session& session, PublicationCache& cache,
                        std::chrono::steady_clock::time_point now) {
  auto& services = services_of(session);
  auto due = [&](const std::optional<PublicationCache::Time>& at, std::chrono::seconds age) {
    return !at || now - *at >= age;
  };
  if (due(cache.activity_list_at, std::chrono::seconds(2))) {
    cache.activity_list = services.build_activity_list(session);
    cache.activity_list_at = now;
  }
  if (due(cache.team_roster_at, std::chrono::seconds(2))) {
    cache.team_roster = build_team_roster(session);
    cache.team_roster_at = now;
  }
  if (due(cache.tool_batch_summary_at, std::chrono::seconds(1))) {
    cache.tool_batch_summary = services.build_tool_batch_summary(session);
    cache.tool_batch_summary_at = now;
  }
  if (due(cache.task_board_notice_at, std::chrono::seconds(1))) {
    cache.task_board_notice = render_task_board_notice(session);
    cache.task_board_notice_at = now;
  }

  std::vector<PendingToolEntry> entries;
  entries.reserve(session.pending_tool_calls.size());
  for (const auto& call : session.pending_tool_calls) entries.push_back({call.call_id, call.tool_name, call.summary});
  auto pending_confirm = session.pending_confirm_slot ? session.pending_confirm_slot->current() : std::nullopt;

  std::lock_guard lock(live.mu);
  auto& state = live.state;
  state.activity_list = cache.activity_list;
  state.tool_batch_summary = cache.tool_batch_summary;
  state.team_roster = cache.team_roster;
  state.task_board_notice = cache.task_board_notice;
  state.pending_tool_entries = std::move(entries);
  state.pending_confirm = std::move(pending_confirm);
  state.conversation_id = session.conversation_id;
  state.execution_plan.reset();
  if (session.execution_plan) state.execution_plan = record::to_json(*session.execution_plan);
  state.plan_pending = session.plan_pending;
  state.plan_approved = session.plan_approved;
  state.session_flag = session.session_flag;
  state.has_plan_record = session.has_plan_record;
  mirror_session_messages(state.mirror, session.conversation_id, session.history());
}

void refresh_live_state_lists(LiveStateCell& live, Session& session) {
  auto activity = services_of(session).build_activity_list(session);
  std::lock_guard lock(live.mu);
  live.state.activity_list = std::move(activity);
  mirror_session_messages(live.state.mirror, session.conversation_id, session.history());
}

void run_session_loop(Session& session, const DriverInputs& inputs, const std::shared_ptr<EventSink>& sink) {
  auto& services = services_of(session);
  PublicationCache cache;
  auto last_upkeep = services.now();
  auto& receiver = *inputs.receiver;
  bool ran_turn = false;
  // A batch set aside by a turn has no turn left to finish it once the actor stops.
  auto stop = [&](bool channel_closed) {
    if (channel_closed) {
      if (!inputs.no_persist->load()) services.persist_conversation(session);
    } else {
      stop_sequence(session, inputs);
    }
    if (ran_turn) discard_stashed_batch(session);
  };
  while (true) {
    drive_delegations_between_turns(session, inputs, sink, cache);
    std::unique_lock lock(receiver.mu);
    auto next = receiver.channel->receive_for(kIdleWait);
    if (!next) {
      if (next.error() == base::ReceiveError::Closed) {
        lock.unlock();
        return stop(true);
      }
      if (inputs.shutdown->load()) {
        lock.unlock();
        return stop(false);
      }
      const auto now = services.now();
      if (now - last_upkeep >= kUpkeepInterval) {
        last_upkeep = now;
        run_upkeep(session);
      }
      publish_live_state(*inputs.live, session, cache, now);
      continue;
    }
    if (std::holds_alternative<Shutdown>(*next)) {
      lock.unlock();
      return stop(false);
    }
    if (auto* turn = std::get_if<StartTurn>(&*next)) {
      lock.unlock();
      run_turn_frame(session, std::move(*turn), inputs, sink, cache);
      ran_turn = true;
      continue;
    }
    handle_idle_command(session, std::move(*next), *sink);
  }
}

void session_driver_entry(Session& session, const DriverInputs& inputs) {
  auto sink = inputs.sink_factory(inputs.live);
  std::string failure;
  try {
    run_session_loop(session, inputs, sink);
    remove_turn_command_poller();
    // The driver's end is the session's end: its background shells stop with it.
    end_session_shells(session);
    sink->close();
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown panic";
  }
  // A poller left behind by the failed turn would keep the turn's handles alive.
  remove_turn_command_poller();
  end_session_shells(session);
  sink->close();
  log::error(kSessionLoopLog, fmt::format("driver 线程 panic: {}", failure));
  if (inputs.no_persist->load()) return;
  try {
    services_of(session).persist_conversation(session);
  } catch (...) {
    // Nothing more can be done for this conversation; the session is still sent back.
  }
}

}  // namespace zelt::session
