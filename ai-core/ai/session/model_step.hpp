// One model step of a turn: the request is assembled from the session (system prompt and
// history), streamed through the failover layer into the step's sink and folded into a reply;
// the reply's usage is accounted, the assistant message joins the history and the journal, and
// while the reply asks for tools the response loop hands them on (ToolCallServices) and the model
// is asked again, up to the tool-round cap. The step ends with a reply without calls, a call left
// for the user, a round-cap stop, an error or a cancel ("已取消").
//
// Runs on the session's driver thread; the stream is read there too.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat/chat_message.hpp"
#include "ai/provider_error/api_error.hpp"
#include "ai/provider/provider_transport.hpp"
#include "ai/session/session_command.hpp"
#include "ai/session/tool_call_services.hpp"
#include "ai/session/tool_exec/round_guards.hpp"
#include "ai/session/turn_commands.hpp"
#include "ai/session/turn_request.hpp"
#include "base/cancel_flag.hpp"

namespace zelt::session {

struct Session;

// The final reply text, or the error with which the step ended.
using ModelStepResult = std::expected<std::string, provider::ApiError>;

// What one request sends besides the tool list.
struct AssembledContext {
  std::string system_prompt;
  History messages;
};

// Our own system prompt, used when the agent brings none.
std::string default_system_prompt(bool english);

// The system prompt (the persona prompt of the request's agent, build_agent_identity_prompt with
// the project instructions; for an agent no lookup knows, its own text or the default prompt
// followed by the project instructions), kept as the session's `last_system_prompt`, and the history as it is sent: a copy carrying the
// runtime context with the memory context (runtime_context.hpp), whose token estimate is kept as
// the session's `runtime_context_tokens`.
AssembledContext assemble_turn_context(Session& session, const TurnRequest& request, std::string_view agent_id);

// The counters of the tool rounds of one step.
struct ToolRoundCounters {
  std::uint32_t rounds = 0;
  std::uint64_t calls = 0;
  // The call signatures of the turn's earlier rounds, for the loop check.
  std::vector<std::string> signatures;
  // The stop hint is given once a turn.
  bool stop_hint_given = false;
  // The round the task focus was last re-sent in (0: none yet).
  std::uint32_t reanchored_round = 0;
};

// The guard limits of a turn's main loop: the round limit as configured, a call budget of at
// least 48 (a turn of the main loop gets that much even when the configured budget is smaller)
// and the warning mark at two thirds of the budget, at least 2.
RoundLimits main_loop_round_limits(const config::AgentTaskSettings& task);

// How the response loop left a reply with calls.
struct ResponseLoopOutcome {
  enum class Next { AskModel, Parked, Stopped };
  Next next = Next::AskModel;
  // The reply the step ends with, for Stopped.
  std::string text;
};

// The text with which the step stops at the tool-round cap (no summary of what ran).
std::string round_limit_text(std::uint64_t rounds, std::uint64_t max_rounds);

// Hands on the calls of `assistant` (already the last history message): calls needing the user
// are parked and the assistant message is set aside in `stashed_batch`; the others go to
// `execute_tool_batch`; the counters grow; the turn tail is written after the round; at the
// round cap the loop appends the `RoundLimit` text as the assistant's and stops.
ResponseLoopOutcome run_response_loop(Session& session, const chat::ChatMessage& assistant, ToolRoundCounters& counters,
                                      const ToolRoundContext& context);

// Runs the step (see above).
ModelStepResult run_turn_with_context_retry(Session& session, const TurnRequest& request, std::string_view agent_id,
                                            const std::optional<std::string>& pass_through_first,
                                            const std::optional<std::string>& pass_through_second,
                                            const TurnSink& sink, base::CancelFlag cancel,
                                            const provider::ProviderTransport& transport =
                                                provider::default_provider_transport());

// The actor's sink: text and reasoning deltas to the live state, status lines to the live state
// and as `Status` events, stream errors as `ErrorEvent` "stream"; the rest is dropped.
TurnSink actor_turn_sink(const TurnHandles& handles);

// The inbound pipeline: a new conversation titled by the text when there is none; the user
// message (with attachments, the content built from the stored files, the plain text when that
// fails) and its UI message (the text with the listing of the files); `journal_seq`; the current user
// text; for a user message its turn intent and, when the intent asks for one, the system hint
// after it, part by part for a message of two requests (label_user_message, turn_intent.hpp); its trace line;
// then, for a user message, its receipt (decide_message_receipt, message_receipt.hpp). `origin` 0
// is a user message, 2 an internal one. `own_words`, when given, is the part of a user message its
// sender wrote (a task run's prompt inside the system's unattended instruction): only it is
// labelled, matched against the skills and taken as the request, so the system's wording never
// counts as the user's; the whole text is what the conversation keeps and the model reads.
void process_inbound_message(Session& session, std::string_view text,
                             std::span<const attachments::MessageAttachment> attachments, int origin,
                             std::optional<std::string_view> own_words = std::nullopt);

}  // namespace zelt::session
