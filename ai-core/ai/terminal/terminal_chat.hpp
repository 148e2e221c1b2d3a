// The chat with an agent in the console, behind `zelt-agent ai` (alias `code`) and `resume`: the
// command builds its own session, drives the session's turn loop on its own thread, prints the
// reply on standard output and everything else (progress, confirmation prompts, errors) on the
// error stream, so the reply can be redirected alone. One message, the line chat on standard
// input, or the full-screen interface.
//
// Every function runs on the command's thread, which owns the session.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/config/agent_profile.hpp"
#include "ai/session/turn_loop.hpp"
#include "ai/terminal/terminal_io.hpp"
#include "base/error.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::terminal {

// What the `ai` and `resume` handlers receive from the command line.
struct TerminalChatOptions {
  std::optional<std::string> agent;
  std::optional<std::string> model;
  std::optional<std::string> resume;
  std::optional<std::string> org;
  bool yes = false;
  bool tui = false;
};

struct TerminalTurnOutcome {
  // The final reply text of the last turn run.
  std::string text;
  // A text delta was printed by the line-mode sink during the run.
  bool streamed = false;
};

// What the chat reaches of the rest of the system. Empty slots take the built-ins.
struct TerminalServices {
  // The turn loop. Built in: session::run_tool_rounds.
  std::function<session::TurnOutcome(session::Session&, const session::TurnRequest&, const session::TurnSink&)>
      run_turn;
  // Runs the pending call at `index` as approved. Built in: the tool batch's decided-call slot,
  // else the error that running a confirmed call is not available in this build.
  std::function<Result<void>(session::Session&, std::size_t index)> run_decided_tool_call;
  // Rejects the pending call at `index`. Built in: the tool batch's rejection slot, else every
  // pending call gets the interrupted result (the batch is closed without running anything).
  std::function<void(session::Session&, std::size_t index)> reject_tool_call;
  // Lets sub-agents run without asking ("unattended", for `--yes`). Built in: the session's
  // delegation consent is set to allowed with that reason.
  std::function<void(session::Session&, std::string_view source)> set_delegation_auth;
  // The full-screen interface, which takes over the prepared session. Built in: the error that it
  // is not available in this build.
  std::function<Result<void>(session::Session&, const std::optional<std::string>& instructions,
                             const TerminalChatOptions&)>
      run_tui;
};

// `services` with every empty slot filled with its built-in.
TerminalServices with_builtin_services(TerminalServices services);

// The console and the services a chat runs with.
struct TerminalContext {
  TerminalIo io = standard_terminal_io();
  TerminalServices services;
};

// The handler behind `ai`: start-up (configuration of the current folder, model override,
// project instructions, session, agent, resumed conversation, organisation), then one message,
// the full-screen interface or the line chat. Start-up failures are the returned error texts.
Result<void> run_terminal_chat(const TerminalChatOptions& options, const std::optional<std::string>& message,
                               TerminalContext context = {});

// The handler behind `resume`: an id (other than "last") continues that conversation; otherwise
// the newest conversation of the agent for the current project (rootless ones count), or the
// error "没有可恢复的会话（先运行 zelt-agent ai 开始一次对话）".
Result<void> resume_terminal_chat(TerminalChatOptions options, const std::optional<std::string>& id,
                                  const std::optional<std::string>& message, TerminalContext context = {});

// Runs the model until the user's message (already handed to the session) is answered, asking on
// the console before pending tool calls run (`yes`: every pending call runs as approved and a
// plan awaiting approval is approved). At most 24 passes, then "达到最大轮次".
Result<TerminalTurnOutcome> run_terminal_turn(session::Session& session, const config::AgentProfile& agent,
                                              const std::optional<std::string>& instructions, bool yes,
                                              const TerminalContext& context);

// The given id, else the session's agent, among the configuration's custom agents and the
// built-ins of its prompt language; then the built-in "assistant"; else "未知 Agent: {}".
Result<config::AgentProfile> resolve_turn_agent(const session::Session& session,
                                                const std::optional<std::string>& agent_id);

// The one-message plan-mode prefix ("?" or "？" after leading white space): the rest of the text,
// or nothing when there is no prefix or nothing after it.
std::optional<std::string> strip_plan_mode_prefix(std::string_view text);

// Whether plan mode is in force for the session: no scheduled task context and any of the
// one-message flag or the configuration's `plan_first_enabled`.
bool plan_mode_in_force(const session::Session& session);

// The reply legend written before pending calls are asked about (never under `yes`): the
// session's Chinese legend and a line break.
std::string terminal_confirm_legend();

}  // namespace zelt::terminal
