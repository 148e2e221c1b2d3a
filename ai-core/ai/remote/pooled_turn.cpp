#include "ai/remote/pooled_turn.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "ai/agents/agent_resolution.hpp"
#include "ai/inbox/inbox_owner_lock.hpp"
#include "ai/config/config_queries.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/remote/busy_queue.hpp"
#include "ai/remote/confirm.hpp"
#include "ai/remote/inbox_follow_up.hpp"
#include "ai/remote/pool.hpp"
#include "ai/remote/progress/channel_progress.hpp"
#include "ai/remote/progress/status_line.hpp"
#include "ai/remote/source_send.hpp"
#include "ai/remote/turn_texts.hpp"
#include "ai/session/live_state.hpp"
#include "ai/session/new_session.hpp"
#include "ai/session/outbound_media_target.hpp"
#include "ai/session/remote_lookups.hpp"
#include "ai/session/remote_phase.hpp"
#include "ai/session/session_binding.hpp"
#include "ai/session/session_handle.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/inbox_shadow.hpp"
#include "ai/session/turn_loop.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::remote {

namespace {

constexpr std::string_view kPooledTurnLog = "ai.remote";

std::chrono::steady_clock::time_point now_of(const TurnClock& clock) {
  return clock ? clock() : std::chrono::steady_clock::now();
}

session::Session fresh_session(const std::shared_ptr<session::RemoteRuntime>& runtime) {
  session::Session session = session::new_session(config_store::current_ai_config());
  session.remote_runtime = runtime;
  session.remote_session = true;
  return session;
}

std::size_t tool_messages(const session::Session& session) {
  std::size_t count = 0;
  for (const auto& message : *session.conversation.api_messages) count += message.role == "tool";
  return count;
}

// The id of the newest assistant message the chat was shown, none without one.
std::optional<std::string> last_assistant_id(const session::Session& session) {
  const auto& shown = session.ui_messages();
  for (auto it = shown.rbegin(); it != shown.rend(); ++it)
    if (it->role == chat::UiRole::Assistant) return it->msg_id;
  return std::nullopt;
}

std::string running_time(std::chrono::steady_clock::duration d) {
  return fmt::format("{}s", std::chrono::duration<double>(d).count());
}

struct EventLoopEnd {
  std::optional<std::string> abnormal_reason;
};

// The event loop of step 7: one event per cycle, the watchdog prompt, the phase, the stall.
EventLoopEnd drive_events(session::RemoteRuntime& runtime, const session::SessionHandle& handle,
                          std::string_view source, bool english, const TurnClock& clock,
                          std::chrono::steady_clock::time_point started, std::string& reply, bool& confirm_sent) {
  auto last_event = now_of(clock);
  std::optional<std::uint64_t> shown_prompt;
  // The reasoning the chat was given so far; the driver's shared state holds the current round's.
  std::size_t reasoning_seen = 0;
  const auto feed_thinking = [&] {
    if (!handle.live_state) return;
    std::string fresh;
    bool new_round = false;
    {
      std::lock_guard lock(handle.live_state->mu);
      const std::string& streamed = handle.live_state->state.streamed_reasoning;
      new_round = streamed.size() < reasoning_seen;
      if (new_round) reasoning_seen = 0;
      fresh = streamed.substr(reasoning_seen);
      reasoning_seen = streamed.size();
    }
    if (new_round) finish_thinking_round(runtime, source, now_of(clock));
    append_thinking(runtime, source, fresh, now_of(clock));
  };
  while (true) {
    auto next = session::recv_session_event(handle);
    feed_thinking();
    if (auto* event = std::get_if<session::SessionEvent>(&next)) {
      last_event = now_of(clock);
      session::touch_remote_busy(runtime, source, last_event);
      if (auto* status = std::get_if<session::Status>(event)) {
        report_turn_status(runtime, source, status->text, now_of(clock));
      } else if (auto* answer = std::get_if<session::Reply>(event)) {
        if (!answer->text.empty()) {
          reply = answer->text;
          if (auto latch = session::pending_latch_sender(runtime.phases, source))
            (void)latch->send(answer->text);
          else
            send_to_remote_chat(runtime, source, answer->text);
          confirm_sent = true;
        }
      } else if (auto* error = std::get_if<session::ErrorEvent>(event)) {
        reply = fmt::format("⚠ {}", error->message);
        confirm_sent = false;
        return {};
      } else if (std::holds_alternative<session::TurnDone>(*event)) {
        finish_thinking_round(runtime, source, now_of(clock));
        return {};
      }
    } else if (std::holds_alternative<session::RecvDisconnected>(next)) {
      reply = "内部错误：driver 线程已退出";
      confirm_sent = false;
      return {"driver 线程已退出"};
    } else if (std::holds_alternative<session::RecvNoReceiver>(next)) {
      reply = "内部错误：driver 使用注入宿主，无法轮询事件";
      confirm_sent = false;
      return {"driver 使用注入宿主"};
    }

    bool awaiting = false;
    std::optional<session::PendingConfirm> prompt;
    if (handle.live_state) {
      std::lock_guard lock(handle.live_state->mu);
      awaiting = !handle.live_state->state.pending_tool_entries.empty();
      prompt = handle.live_state->state.pending_confirm;
    }
    if (prompt && prompt->request_id != 0 && shown_prompt != prompt->request_id) {
      send_to_remote_chat(runtime, source, watchdog_prompt_text(*prompt, english));
      shown_prompt = prompt->request_id;
    }
    if (awaiting) {
      if (session::remote_phase_of(runtime.phases, source) != session::RemotePhase::AwaitingConfirm)
        (void)session::set_remote_phase(runtime.phases, source, std::nullopt, session::RemotePhase::AwaitingConfirm);
      session::touch_remote_busy(runtime, source, now_of(clock));
    } else if (session::remote_phase_of(runtime.phases, source) == session::RemotePhase::AwaitingConfirm) {
      (void)session::set_remote_phase(runtime.phases, source, session::RemotePhase::AwaitingConfirm,
                                      session::RemotePhase::BusyTurn);
    }
    const auto now = now_of(clock);
    if (pooled_turn_stalled(last_event, now)) {
      log::error(kPooledTurnLog, fmt::format("回合无进展超时（{}s 内无任何事件；回合已跑 {}）: {}", kPooledTurnStall.count(),
                                      running_time(now - started), source));
      reply = fmt::format("⚠ 回合已中断（{}s 内无任何进展，疑似挂死）；请重试。", kPooledTurnStall.count());
      return {fmt::format("{}s 内无任何进展", kPooledTurnStall.count())};
    }
    std::this_thread::sleep_for(kPooledTurnPoll);
  }
}

}  // namespace

void send_to_remote_chat(session::RemoteRuntime& runtime, std::string_view source, std::string_view text) {
  std::function<void(std::string_view, std::string_view)> sender;
  {
    std::lock_guard lock(runtime.chat_sender.mu);
    sender = runtime.chat_sender.value;
  }
  if (sender && !text.empty()) sender(source, text);
}

bool pooled_turn_stalled(std::chrono::steady_clock::time_point last_event, std::chrono::steady_clock::time_point now) {
  return now - last_event > kPooledTurnStall;
}

std::string choose_pooled_reply(std::string reply, bool confirm_sent, std::optional<std::string> last_assistant) {
  if (!reply.empty() && !confirm_sent) return reply;
  if (last_assistant) return std::move(*last_assistant);
  // Without an assistant message: a confirmation text already went to the chat, once.
  return confirm_sent ? std::string() : reply;
}

std::string with_vault_notice(std::string reply, const std::vector<secret_guard::DetectionNotice>& notices) {
  if (notices.empty()) return reply;
  std::string entries;
  for (const auto& notice : notices) {
    if (!entries.empty()) entries += ", ";
    entries += fmt::format("{}（{}）", notice.id, notice.kind);
  }
  return fmt::format("{}\n\n🔐 检测到疑似密钥并已暂存保险箱：{}\n（在桌面端或 Web 管理页的保险箱中可查看/删除）", reply, entries);
}

PooledTurnResult run_pooled_remote_turn(const std::shared_ptr<session::RemoteRuntime>& runtime,
                                        session::Session session, std::string_view source, std::string_view text,
                                        const TurnClock& clock, std::vector<attachments::MessageAttachment> files) {
  session::set_outbound_media_target(source, *runtime);
  // The chat sees the turn at work until it ends (a progress chat only; nothing for the others).
  const std::optional<RemoteProgressGuard> progress = begin_remote_progress(runtime, source);
  const auto started = now_of(clock);
  const session::BusyOwnerToken owner = session::mark_remote_busy(*runtime, source, started);
  (void)session::set_remote_phase(runtime->phases, source, std::nullopt, session::RemotePhase::BusyTurn);
  session.remote_source_present = true;
  session.remote_source = std::string(source);
  // Progress reaches the progress chats only; a question for the user (a confirmation, a
  // delegation authorisation) reaches every chat, through the one send road of the runtime.
  session.remote_sink = [weak = std::weak_ptr<session::RemoteRuntime>(runtime), chat = std::string(source)](
                            std::string_view text, std::string_view label) {
    const auto held = weak.lock();
    if (!held) return;
    if (session::remote_sink_asks_user(label) && !is_progress_channel(chat))
      send_to_remote_chat(*held, chat, text);
    else
      (void)send_progress_to_channel(*held, chat, text);
  };
  const bool english = session.config.prompt_language == config::PromptLanguage::En;
  const std::size_t tools_before = tool_messages(session);
  const std::optional<std::string> answer_before = last_assistant_id(session);

  PooledTurnResult result{{}, session::Session{}};
  const auto common_end = [&] {
    if (session::remove_remote_turn_if_current(*runtime, source, owner))
      session::clear_channel(runtime->phases, source, "pooled_turn_end");
    session::clear_outbound_media_target_if(source, *runtime);
  };

  auto handle = session::spawn_session_driver(std::move(session), false);
  if (!handle) {
    log::error(kPooledTurnLog, fmt::format("driver 启动失败（会话状态已丢失）: {}", handle.error().message));
    result.reply = fmt::format("内部错误：driver 启动失败（{}），本会话状态已丢失，请重启后重试", handle.error().message);
    result.session = fresh_session(runtime);
    common_end();
    return result;
  }
  std::string reply;
  bool confirm_sent = false;
  EventLoopEnd end;
  {
    session::RemoteTurnRegistration registration =
        session::register_remote_turn(runtime, source, handle->command_sender, handle->live_state);
    session::StartTurn start;
    start.text = std::string(text);
    start.attachments = std::move(files);
    start.remote_source = std::string(source);
    (void)session::send_session_command(*handle, std::move(start));
    end = drive_events(*runtime, *handle, source, english, clock, started, reply, confirm_sent);
    if (end.abnormal_reason)
      (void)session::send_session_command(*handle, session::RepairInterrupted{*end.abnormal_reason});
    (void)session::send_session_command(*handle, session::Shutdown{});
  }
  std::optional<session::Session> back = session::take_session_back(std::move(*handle));
  if (!back) {
    result.reply = "内部错误：driver 未能回收编排器";
    result.session = fresh_session(runtime);
    common_end();
    return result;
  }

  // A turn whose assistant messages all say nothing (placeholders) ends with the fixed no-text
  // reply; one without any assistant message keeps the empty reply, which the channel answers
  // through its own claims and notices.
  std::optional<std::string> last = last_reply_text(*back);
  if (!last && session::last_assistant_text(*back)) last = no_text_summary_text(english);
  // After a confirmation text (a refusal that stopped the turn), an answer of an earlier turn is
  // not said again.
  if (confirm_sent && last_assistant_id(*back) == answer_before) last.reset();
  reply = choose_pooled_reply(std::move(reply), confirm_sent, std::move(last));
  reply = with_vault_notice(std::move(reply), secret_guard::take_secret_notices());
  back->remote_source_present = false;
  back->remote_source.clear();

  const auto elapsed = now_of(clock) - started;
  log::info("ai.timing",
            fmt::format("⏱ 回合总耗时 {:.1f}s · {} · 第 {} 轮对话 · 工具轮 {}/{} · 工具 {} 次 · 回复 {} 字{}",
                        std::chrono::duration<double>(elapsed).count(), source, back->conversation.turn_count,
                        back->turn_usage.calls, back->config.task.max_tool_rounds, tool_messages(*back) - tools_before,
                        base::count_code_points(reply),
                        reply.find("轮次预算用尽") != std::string::npos ? " · 轮次已用尽" : ""));
  result.reply = std::move(reply);
  result.session = std::move(*back);
  common_end();
  return result;
}

std::expected<std::string, std::string> run_gateway_agent_turn(const std::shared_ptr<session::RemoteRuntime>& runtime,
                                                               const config::AiConfig& config, std::string_view model,
                                                               std::string_view session_key, std::string_view text) {
  if (!config.enabled) return std::unexpected(std::string("AI is not enabled"));
  if (!config::ai_configured_hooked(config)) return std::unexpected(std::string("AI configuration is incomplete"));
  if (!agents::resolve_agent_profile(model, config.custom_agents, config.prompt_language))
    return std::unexpected(fmt::format("Unknown model: {}", model));
  if (base::trim_unicode_space(text).empty()) return std::unexpected(std::string("Message cannot be empty"));
  const std::string source = fmt::format("openai:{}:{}", model, session_key);
  if (auto reply = handle_pool_command(runtime, source, config, text)) return *reply;
  return run_source_turn(runtime, config, source, text, text, std::nullopt);
}

std::string run_source_turn(const std::shared_ptr<session::RemoteRuntime>& runtime, const config::AiConfig& config,
                            std::string_view source, std::string_view text, std::string_view queued_text,
                            std::optional<std::string_view> message_key,
                            std::vector<attachments::MessageAttachment> files) {
  auto session = take_pool_session(runtime, source, config);
  if (!session) {
    log::warn(kPooledTurnLog, fmt::format("编排器已被占用（并发到达），消息转入忙时队列: {}", source));
    return enqueue_busy_message(*runtime, source, queued_text, message_key);
  }
  // The new turn's delivery bookkeeping starts empty.
  session::clear_direct_sent(runtime->progress, source);
  session::clear_claimed_final(runtime->progress, source);
  session::clear_last_direct_text(runtime->progress, source);
  // The team room records the message when the turn starts (the session loop does it for every
  // remote turn), so it is not recorded here too.
  auto turn = run_pooled_remote_turn(runtime, std::move(*session), source, text, {}, std::move(files));
  return_pool_session(runtime, source, config, std::move(turn.session));
  respawn_unconsumed_inbox(config, source);
  return std::move(turn.reply);
}

void respawn_unconsumed_inbox(const config::AiConfig& config, std::string_view source) {
  // Only a chat the answer can be sent to; the others keep their entries for their own next turn.
  if (!remote_source_reachable(source)) return;
  if (!inbox::durable_inbox_installed()) return;
  // Both phases: steering a turn ended before taking is answered like a follow-up.
  std::vector<inbox::InboxEntry> entries =
      session::shadow_claim_source(source, inbox::InboxPhase::NextTurn, source, kRespawnOwner, kRespawnLimit);
  if (entries.size() < kRespawnLimit)
    for (auto& entry : session::shadow_claim_source(source, inbox::InboxPhase::NextStep, source, kRespawnOwner,
                                                    kRespawnLimit - entries.size()))
      entries.push_back(std::move(entry));
  if (entries.empty()) return;
  std::stable_sort(entries.begin(), entries.end(), inbox::inbox_entry_order);
  log::warn(kPooledTurnLog, fmt::format("回合结束仍有 {} 条 inbox 消息未被消费，转下一轮补答: {}", entries.size(), source));
  std::string joined;
  std::vector<std::string> ids;
  for (const auto& entry : entries) {
    if (!joined.empty()) joined += '\n';
    joined += entry.text;
    ids.push_back(entry.id);
  }
  try {
    std::thread([ids = std::move(ids), config, source = std::string(source), joined = std::move(joined)]() mutable {
      // Completed here, once the thread runs: a thread that cannot start leaves the entries
      // claimed, and their lease running out puts them back to pending.
      for (const auto& id : ids) (void)session::inbox_shadow_mark_complete(source, id, kRespawnOwner);
      answer_inbox_leftovers_thread(InboxFollowUpJob{std::move(config), std::move(source), std::move(joined)});
    }).detach();
  } catch (const std::system_error& error) {
    log::warn(kPooledTurnLog, fmt::format("补答线程启动失败: {}", error.what()));
  }
}

}  // namespace zelt::remote
