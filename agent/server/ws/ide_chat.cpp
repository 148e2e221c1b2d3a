#include "agent/server/ws/ide_chat.hpp"

#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "agent/core/ide_bridge/ide_bridge.hpp"
#include "ai/config/config_queries.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/config_store/config_store.hpp"
#include "base/record/record.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "i18n/localisation.hpp"
#include "log/console.hpp"
#include "log/log.hpp"
#include "log/message_text.hpp"

namespace zelt::server {

namespace {

constexpr std::string_view kIdeChatLog = "zelt_agent_server::ws";

void ws_warn(std::string_view message) { log::console_event(log::ConsoleLevel::Warn, kIdeChatLog, message); }

bool is_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// `text` without a last UTF-8 sequence that is not complete yet (a later cycle sends it whole).
std::string_view whole_characters(std::string_view text) {
  std::size_t end = text.size();
  // Step back over a trailing sequence that is not complete yet.
  std::size_t back = 0;
  while (back < 4 && back < end && (static_cast<unsigned char>(text[end - 1 - back]) & 0xC0) == 0x80) ++back;
  if (back < end) {
    const auto lead = static_cast<unsigned char>(text[end - 1 - back]);
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (need > back + 1) end -= back + 1;
  }
  return text.substr(0, end);
}

}  // namespace

std::string localize_server_message(std::string_view id, std::string_view english) {
  if (auto text = i18n::translate(i18n::current_locale(), id)) return std::move(*text);
  return std::string(english);
}

void send_chat_error(core::IdeOutboundQueue& outbound, std::string id, std::string_view code, std::string_view message) {
  (void)outbound.offer(core::chat_error_frame(std::move(id), code, message));
}

void start_chat_runner_thread(ChatJob job, std::shared_ptr<WsSession> connection) {
  std::thread([job = std::move(job), connection = std::move(connection)]() mutable {
    orchestrator_chat_runner(std::move(job), connection);
  }).detach();
}

void handle_chat_user(const std::shared_ptr<WsSession>& connection, std::optional<std::string> id, core::ChatUser chat) {
  ChatJob job{id ? std::move(*id) : base::uuid_v4(), std::move(chat)};
  if (!connection->running.exchange(true)) {
    connection->start_runner(std::move(job), connection);
    return;
  }
  bool appended = false;
  {
    std::lock_guard lock(connection->queue_mu);
    if (connection->queue.size() < kMaxWaitingChats) {
      const std::string job_id = job.job_id;
      connection->queue.push_back(std::move(job));
      const std::size_t position = connection->queue.size();
      const std::string message =
          fmt::format("{} ({})", localize_server_message("server-ws-queued", "Queued"), position);
      if (!connection->outbound || !connection->outbound->offer(core::chat_queued_frame(job_id, position, message)))
        ws_warn("CHAT_QUEUED 入队失败（客户端未消费）");
      appended = true;
    } else {
      ws_warn(fmt::format("CHAT_USER 排队达到上限 {}，拒绝: {}", kMaxWaitingChats, job.job_id));
      const std::string message = fmt::format(
          "{} ({})",
          localize_server_message("server-ws-queue-full", "Queue is full; wait for the current turn to finish"),
          kMaxWaitingChats);
      if (connection->outbound) send_chat_error(*connection->outbound, job.job_id, "queue_full", message);
    }
  }
  // The runner may have ended between the claim above and the append, finding nothing waiting:
  // hand over once more, so the appended chat never waits for the next message.
  if (appended && !connection->running.load()) chat_job_queue_start_next(connection);
}

void chat_job_queue_start_next(const std::shared_ptr<WsSession>& connection) {
  std::optional<ChatJob> next;
  {
    std::lock_guard lock(connection->queue_mu);
    if (connection->queue.empty()) return;
    next = std::move(connection->queue.front());
    connection->queue.pop_front();
  }
  bool expected = false;
  if (connection->running.compare_exchange_strong(expected, true)) {
    connection->start_runner(std::move(*next), connection);
    return;
  }
  std::lock_guard lock(connection->queue_mu);
  connection->queue.push_front(std::move(*next));
}

void set_current_conversation(WsSession& connection, std::string_view conversation_id) {
  std::string trimmed(base::trim_unicode_space(conversation_id));
  std::unique_lock lock(connection.state_mu);
  connection.conversation_id = std::move(trimmed);
}

std::optional<std::string> choose_turn_workspace(const std::optional<chat::AppStateSnapshot>& ide_state,
                                                 const config::AiConfig& config) {
  if (!ide_state) {
    if (auto root = config::resolve_workspace_root(config)) return config::canonical_path_string(*root);
    return std::nullopt;
  }
  if (ide_state->project_root && is_directory(*ide_state->project_root)) return ide_state->project_root;
  if (config.default_workspace && is_directory(*config.default_workspace)) return config.default_workspace;
  return std::nullopt;
}

ConfirmOutcome request_tool_confirmation(const session::SessionHandle& session, WsSession& connection,
                                         const std::string& request_id, std::string_view name, std::string_view summary,
                                         nlohmann::json args, std::uint32_t trust_uses, const ConfirmWaitClock& clock) {
  auto answer = connection.pending->wait_confirm(request_id);
  auto offered = connection.outbound
                     ? connection.outbound->offer(
                           core::tool_confirm_request_frame(request_id, name, std::move(args), summary, trust_uses))
                     : Result<void>(std::unexpected(Error("channel closed")));
  if (!offered) {
    connection.pending->forget_confirm(request_id);
    return std::unexpected(fmt::format(
        "{}: {}", localize_server_message("server-err-ide-outbound", "IDE outbound queue is full or disconnected"),
        offered.error().message));
  }
  const auto deadline = clock.now() + kConfirmDeadline;
  while (true) {
    if (clock.tick(answer)) {
      try {
        return std::optional<core::ConfirmDecision>(answer.get());
      } catch (const std::future_error&) {
        return std::optional<core::ConfirmDecision>();  // replaced by a newer request with this id
      }
    }
    if ((session.cancel && session.cancel->load()) || (session.shutdown && session.shutdown->load())) {
      connection.pending->forget_confirm(request_id);
      return std::optional<core::ConfirmDecision>();
    }
    if (clock.now() >= deadline) {
      connection.pending->forget_confirm(request_id);
      return std::unexpected(localize_server_message("server-err-confirm-timeout", "Confirmation timed out"));
    }
  }
}

void send_app_action_frames(core::IdeOutboundQueue& outbound, const std::vector<chat::AppAction>& actions) {
  for (const chat::AppAction& action : actions) (void)outbound.offer(core::app_action_frame(action));
}

namespace {

// The IDE's attachments stored as files, in order; one that does not decode or cannot be written
// is left out without a word (the message still goes).
std::vector<attachments::MessageAttachment> decode_chat_attachments(std::span<const session::ChatAttachment> sent) {
  std::vector<attachments::MessageAttachment> stored;
  const std::string batch = attachments::new_attachment_batch();
  for (std::size_t position = 0; position < sent.size(); ++position) {
    const session::ChatAttachment& a = sent[position];
    if (auto saved = attachments::save_incoming_attachment(a.type, a.mime, a.data_base64, position, batch))
      stored.push_back(std::move(*saved));
  }
  return stored;
}

// The relay's sender: every frame of the turn under the job id; refusals are the caller's.
bool offer(WsSession& connection, core::WsEnvelope frame) {
  return connection.outbound && connection.outbound->offer(std::move(frame)).has_value();
}

// The confirmation's arguments: the call's JSON text read back, or the text itself.
nlohmann::json confirm_args(const std::string& text) {
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  return parsed.is_discarded() ? nlohmann::json(text) : parsed;
}

std::string confirm_summary(const nlohmann::json& detail) {
  if (detail.is_string()) return detail.get<std::string>();
  return detail.is_null() ? std::string() : detail.dump();
}

// The new tail of a streamed text, whole characters only; `sent` advances past it.
void send_tail(WsSession& connection, const std::string& job_id, const std::string& text, std::size_t& sent,
               bool reasoning) {
  if (text.size() < sent) sent = 0;  // the text started again
  if (text.size() <= sent) return;
  const std::string_view tail = whole_characters(std::string_view(text).substr(sent));
  if (tail.empty()) return;
  sent += tail.size();
  (void)offer(connection, core::chat_delta_frame(job_id, tail, reasoning));
}

void finish_turn(RelayJob& job, session::TurnDone done, const std::optional<ChatErrorPayload>& pending_error) {
  WsSession& connection = *job.connection;
  if (pending_error) {
    if (!offer(connection, core::chat_error_frame(job.job_id, pending_error->code, pending_error->message)))
      ws_warn(fmt::format("CHAT_ERROR 帧发送失败（队列满或客户端断开）: {}", job.job_id));
    return;
  }
  set_current_conversation(connection, done.conversation_id);
  log::write_chat_log_line(log::Level::Info, job.client_label, std::string_view(done.conversation_id), "chat.done",
                           fmt::format("prompt={} completion={} cost_usd={:.6f}", done.usage.prompt_tokens,
                                       done.usage.completion_tokens, done.usage.estimated_cost_usd));
  core::ChatDone payload;
  if (connection.announces("done.payload.v1")) {
    payload.conversation_id = done.conversation_id;
    payload.conversation_switched =
        !job.requested_conversation.empty() && job.requested_conversation != done.conversation_id;
    payload.api_messages = std::move(done.api_messages);
    payload.ui_messages = std::move(done.ui_messages);
  } else {
    payload.conversation_id = job.requested_conversation;
  }
  payload.usage = {done.usage.prompt_tokens, done.usage.completion_tokens};
  payload.cost_usd = done.usage.estimated_cost_usd;
  payload.app_actions = std::move(done.app_actions);
  payload.doc_write_pending = std::move(done.tool_result_marker);
  if (!offer(connection, core::chat_done_frame(job.job_id, payload)))
    ws_warn(fmt::format("CHAT_DONE 帧发送失败（队列满或客户端断开）: {}", job.job_id));
}

}  // namespace

std::optional<ChatErrorPayload> relay_chat_frames(RelayJob job, const RelayClock& clock) {
  WsSession& connection = *job.connection;
  session::SyncIdeState sync;
  sync.authorized_roots = job.open_roots;
  sync.project_root = job.workspace;
  sync.default_workspace = job.config ? job.config->default_workspace : std::nullopt;
  sync.config = std::move(job.config);
  (void)session::send_session_command(job.session, std::move(sync));
  (void)session::send_session_command(job.session, session::SwitchConversation{job.requested_conversation, job.message});
  session::StartTurn turn;
  turn.confirm_timeout_secs = static_cast<std::uint64_t>(kConfirmDeadline.count());
  turn.text = job.message;
  turn.attachments = std::move(job.attachments);
  turn.pass_through_first = job.doc_content;
  turn.pass_through_second = job.doc_path;
  turn.remote_source = job.remote_source;
  turn.agent_id = job.agent_id;
  if (job.ide_state_copy) turn.task_context = record::to_json(*job.ide_state_copy);
  turn.on_turn_started = job.activate_bridge;
  turn.on_turn_finished = job.release_bridge;
  (void)session::send_session_command(job.session, std::move(turn));

  std::size_t answer_sent = 0, reasoning_sent = 0;
  std::string last_status;
  std::optional<ChatErrorPayload> pending_error;
  std::string answer_seen;  // the answer text as the last look found it
  // The new tails of the streamed answer and reasoning since the last look. At the end of the
  // turn the session has already moved the answer to `final_text`: its tail is taken from there
  // when it continues what was sent.
  auto send_tails = [&](std::string* status_out, bool turn_ended) {
    std::string answer, reasoning, final_text;
    if (job.session.live_state) {
      std::lock_guard lock(job.session.live_state->mu);
      answer = job.session.live_state->state.streamed_text;
      reasoning = job.session.live_state->state.streamed_reasoning;
      if (turn_ended) final_text = job.session.live_state->state.final_text;
      if (status_out) *status_out = job.session.live_state->state.status;
    }
    if (turn_ended && answer.empty()) {
      if (!final_text.starts_with(std::string_view(answer_seen).substr(0, answer_sent))) return;
      answer = std::move(final_text);
    }
    send_tail(connection, job.job_id, answer, answer_sent, false);
    send_tail(connection, job.job_id, reasoning, reasoning_sent, true);
    answer_seen = std::move(answer);
  };
  while (true) {
    session::RecvResult received = session::recv_session_event(job.session);
    if (std::holds_alternative<session::RecvDisconnected>(received))
      return ChatErrorPayload{"driver_exited", localize_server_message("server-err-driver-exited",
                                                                       "AI driver thread exited; reconnect the session")};
    if (std::holds_alternative<session::RecvNoReceiver>(received))
      return ChatErrorPayload{
          "host_injected", localize_server_message("server-err-host-injected",
                                                   "This session is driven by an injected host; the connection cannot poll")};
    if (auto* event = std::get_if<session::SessionEvent>(&received)) {
      if (auto* done = std::get_if<session::TurnDone>(event)) {
        // Text that arrived since the last cycle still goes out before the end of the turn.
        if (!pending_error) send_tails(nullptr, true);
        finish_turn(job, std::move(*done), pending_error);
        return std::nullopt;
      }
      if (auto* status = std::get_if<session::Status>(event)) {
        (void)offer(connection, core::chat_status_frame(job.job_id, status->text));
      } else if (auto* confirm = std::get_if<session::ConfirmRequest>(event)) {
        ConfirmOutcome decided =
            request_tool_confirmation(job.session, connection, confirm->call_id, confirm->tool,
                                      confirm_summary(confirm->detail), confirm_args(confirm->arguments),
                                      confirm->trust_uses, clock.confirm);
        if (decided && *decided)
          (void)session::send_session_command(
              job.session, session::ToolConfirm{confirm->call_id, (*decided)->trust_uses, (*decided)->approved});
      } else if (auto* actions = std::get_if<session::AppActions>(event)) {
        if (connection.outbound) send_app_action_frames(*connection.outbound, actions->actions);
      } else if (auto* error = std::get_if<session::ErrorEvent>(event)) {
        pending_error = ChatErrorPayload{error->code, error->message};
      }
    }
    std::string status;
    send_tails(&status, false);
    if (!status.empty() && status != last_status) {
      (void)offer(connection, core::chat_status_frame(job.job_id, status));
      last_status = status;
    }
    clock.pause();
  }
}

void orchestrator_chat_runner(ChatJob job, const std::shared_ptr<WsSession>& connection) {
  const std::string& job_id = job.job_id;
  set_current_conversation(*connection, job.chat.conversation_id.value_or(""));
  config::AiConfig config = config_store::current_ai_config();
  auto error_out = [&](std::string_view code, std::string_view message) {
    if (connection->outbound) send_chat_error(*connection->outbound, job_id, code, message);
  };
  if (!config.enabled) {
    error_out("config_error", fmt::format("{}: {}", localize_server_message("server-err-ai-disabled", "AI is disabled"),
                                          config_store::ai_config_path().string()));
  } else if (!config::ai_configured_hooked(config)) {
    error_out("config_error", localize_server_message("server-err-config-incomplete",
                                                      "AI configuration is incomplete; configure an API first"));
  } else if (!connection->handle) {
    error_out("internal_error", "no session");
  } else {
    RelayJob relay;
    relay.agent_id = job.chat.agent_id.empty() ? std::string("assistant") : job.chat.agent_id;
    relay.client_label = connection->session_id;
    const std::optional<std::string_view> logged_conversation =
        job.chat.conversation_id ? std::optional<std::string_view>(*job.chat.conversation_id) : std::nullopt;
    log::write_chat_log_line(
        log::Level::Info, relay.client_label, logged_conversation, "chat.start",
        fmt::format("agent={} msg={}", relay.agent_id, log::single_line_preview(job.chat.message, 120)));
    {
      std::shared_lock lock(connection->state_mu);
      relay.ide_state_copy = connection->ide_state;
      if (connection->context_doc) {
        relay.doc_content = connection->context_doc->content;
        relay.doc_path = connection->context_doc->path;
      }
    }
    if (relay.ide_state_copy) relay.open_roots = relay.ide_state_copy->open_project_roots;
    relay.workspace = choose_turn_workspace(relay.ide_state_copy, config);
    relay.config = std::make_unique<config::AiConfig>(std::move(config));
    relay.session = *connection->handle;
    relay.message = std::move(job.chat.message);
    relay.attachments = decode_chat_attachments(job.chat.attachments);
    relay.job_id = job_id;
    relay.requested_conversation = job.chat.conversation_id.value_or("");
    relay.remote_source = job.chat.remote_source;
    // The IDE tool bridge of the turn: the session installs it on its thread when the turn starts
    // and releases it there when the turn ends, so only this session's tool calls reach the IDE.
    auto bridge = std::make_shared<core::IdeBridge>(connection->outbound, connection->pending);
    relay.activate_bridge = std::make_shared<std::function<void()>>([bridge] { core::install_ide_bridge(bridge); });
    relay.release_bridge = std::make_shared<std::function<void()>>([] { core::uninstall_ide_bridge(); });
    relay.connection = connection;
    std::optional<ChatErrorPayload> failed;
    try {
      failed = relay_chat_frames(std::move(relay));
    } catch (const std::exception& e) {
      failed = ChatErrorPayload{"internal_error", e.what()};
    }
    connection->running = false;
    if (failed) error_out(failed->code, failed->message);
    chat_job_queue_start_next(connection);
    return;
  }
  connection->running = false;
  chat_job_queue_start_next(connection);
}

}  // namespace zelt::server
