#include "ai/terminal_tui/tui_worker.hpp"

#include <atomic>

#include <fmt/format.h>

#include "ai/provider_error/api_error.hpp"
#include "ai/session/delegation/authorization.hpp"
#include "ai/session/model_step.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_batch_close.hpp"
#include "ai/terminal/system_notices.hpp"
#include "ai/terminal/terminal_line.hpp"
#include "base/utf8.hpp"

namespace zelt::terminal_tui {

namespace {

constexpr int kMaxTurnPasses = 24;

struct Worker {
  session::Session& session;
  const std::optional<std::string>& instructions;
  const terminal::TerminalChatOptions& options;
  bool english;
  CommandChannel& commands;
  EventChannel& events;
  const terminal::TerminalServices& services;
  // Quit or a closed channel came while a call waited: reject the rest without asking.
  bool quitting = false;

  std::string_view text(std::string_view zh, std::string_view en) const { return tui_text(english, zh, en); }
  void send(TuiEvent::Notice e) { (void)events.send(TuiEvent{std::move(e)}); }
  template <typename E>
  void emit(E e) {
    (void)events.send(TuiEvent{std::move(e)});
  }

  // Ensures the front call leaves the list whatever the service did.
  template <typename Answer>
  void answer_front(Answer answer) {
    const std::size_t before = session.pending_tool_calls.size();
    answer();
    if (session.pending_tool_calls.size() >= before) session::interrupt_pending_batch(session);
  }
  void run_front() {
    answer_front([&] {
      if (!services.run_decided_tool_call(session, 0)) services.reject_tool_call(session, 0);
    });
  }
  void reject_front() {
    answer_front([&] { services.reject_tool_call(session, 0); });
  }

  // Waits for the answer about the front call.
  void ask_front() {
    const auto call = session.pending_tool_calls.front();
    if (quitting) return reject_front();
    emit(TuiEvent::ConfirmRequest{call.tool_name, call.summary});
    while (true) {
      auto command = commands.receive();
      if (!command || std::holds_alternative<TuiCommand::Quit>(command->value)) {
        quitting = true;
        return reject_front();
      }
      const auto* confirm = std::get_if<TuiCommand::Confirm>(&command->value);
      if (!confirm) continue;  // a message while a call waits is dropped
      if (confirm->choice == ConfirmChoice::Reject) return reject_front();
      if (confirm->choice == ConfirmChoice::AlwaysAllow)
        session::services_of(session).trust_tool_in_session(session, call.tool_name);
      return run_front();
    }
  }

  // The system notes the turn added since the last look, each as a notice line.
  void show_notices(terminal::SystemNotices& notices) {
    for (auto& text : notices.take_new(session)) send({std::move(text)});
  }

  std::optional<std::string> turn(const config::AgentProfile& agent) {
    terminal::SystemNotices notices(session);
    for (int pass = 0; pass < kMaxTurnPasses; ++pass) {
      session::TurnRequest request;
      request.config = session.config;
      request.agent_profile = agent;
      request.project_instructions = instructions;
      auto streamed = std::make_shared<std::atomic<bool>>(false);
      session::TurnSink sink = [this, streamed](const session::TurnEvent& event) {
        if (const auto* status = std::get_if<session::TurnEvent::Status>(&event.value)) {
          emit(TuiEvent::Status{status->text});
          return;
        }
        const auto& stream = std::get<provider::StreamEvent>(event.value);
        if (const auto* t = std::get_if<provider::StreamEvent::TextDelta>(&stream.value)) {
          streamed->exchange(true);
          emit(TuiEvent::TextDelta{t->text});
        } else if (const auto* r = std::get_if<provider::StreamEvent::ReasoningDelta>(&stream.value)) {
          emit(TuiEvent::ReasoningDelta{r->text});
        } else if (const auto* e = std::get_if<provider::StreamEvent::Error>(&stream.value)) {
          emit(TuiEvent::Error{e->text});
        }
      };
      auto reply = services.run_turn(session, request, sink);
      if (!reply) return provider::fmt_api_error(reply.error());
      show_notices(notices);
      if (!streamed->load() && !reply->empty()) emit(TuiEvent::TextDelta{*reply});
      if (session.pending_tool_calls.empty()) {
        emit(TuiEvent::Done{});
        return std::nullopt;
      }
      while (!session.pending_tool_calls.empty()) {
        const auto& call = session.pending_tool_calls.front();
        if (options.yes || session.trusted_tools.contains(call.tool_name))
          run_front();
        else
          ask_front();
      }
      show_notices(notices);
    }
    return std::string(text("达到最大轮次", "Maximum rounds reached"));
  }

  void message(const std::string& line) {
    if (line.starts_with('/')) {
      const auto outcome = terminal::handle_terminal_line(line, session);
      if (std::holds_alternative<terminal::TerminalLineOutcome::Exit>(outcome.value)) {
        quitting = true;
        return;
      }
      if (const auto* r = std::get_if<terminal::TerminalLineOutcome::Reply>(&outcome.value))
        send({r->text});
      else
        send({std::string(text("未知命令，输入 /help", "Unknown command; type /help"))});
      return;
    }
    send({fmt::format("› {}", line)});
    // An answer to the request for consent to delegate is the session's to answer: no turn.
    if (auto answer = delegation::handle_delegation_auth_reply(session, line)) {
      send({std::move(*answer)});
      return;
    }
    emit(TuiEvent::Busy{true});
    session::process_inbound_message(session, line, {}, 0);
    std::optional<std::string> error;
    if (auto agent = terminal::resolve_turn_agent(session, options.agent))
      error = turn(*agent);
    else
      error = english ? fmt::format("Unknown agent: {}", options.agent.value_or(session.agent_id))
                      : agent.error().message;
    if (error) emit(TuiEvent::TurnError{*error});
    emit(TuiEvent::Busy{false});
    session::services_of(session).persist_conversation(session);
  }

  void run() {
    send({english ? fmt::format("Zelt Coding Assistant · Agent: {} · Model: {} · Ctrl+Enter to send · /help commands "
                                "· Ctrl+Q to quit",
                                session.agent_id, session.config.model)
                  : fmt::format("Zelt 编码助手 · Agent: {} · 模型: {} · Ctrl+Enter 发送 · /help 命令 · Ctrl+Q 退出",
                                session.agent_id, session.config.model)});
    while (!quitting) {
      auto command = commands.receive();
      if (!command || std::holds_alternative<TuiCommand::Quit>(command->value)) break;
      const auto* m = std::get_if<TuiCommand::Message>(&command->value);
      if (!m) continue;
      const std::string line(base::trim_unicode_space(m->text));
      if (line.empty()) continue;
      message(line);
    }
    session::services_of(session).persist_conversation(session);
  }
};

}  // namespace

void run_tui_worker(session::Session session, std::optional<std::string> instructions,
                    terminal::TerminalChatOptions options, bool english, CommandChannel& commands,
                    EventChannel& events, terminal::TerminalServices services) {
  services = terminal::with_builtin_services(std::move(services));
  Worker{session, instructions, options, english, commands, events, services}.run();
}

}  // namespace zelt::terminal_tui
