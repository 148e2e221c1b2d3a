// Where the model step hands tool calls on: the turn's tool state, the first checks of a call,
// the confirmation question, parking a call for the user, running a batch, and what follows a
// round, a decision and a batch. Slots filled at start-up by the subsystems that own these
// operations (`install_tool_call_services` / `update_tool_call_services`), called on the
// session's driver thread. The single tool call itself (`execute_tool_call`) is reached only
// inside these slots.
//
// An empty slot does the least that keeps a conversation valid: no call needs confirmation, no
// first check refuses, and a batch answers each call with one tool message
// "工具 `{}` 在此构建中不可用" (journaled as an error), since this build cannot run it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat/chat_message.hpp"
#include "ai/session/tool_exec/tool_batch.hpp"
#include "ai/session/turn_request.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"
#include "ai/tool_catalog/registry/change_preview.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"
#include "base/cancel_flag.hpp"
#include "base/error.hpp"

namespace zelt::session {

struct Session;

// What a batch runs under; every pointer lives for the whole call.
struct ToolRoundContext {
  tools::TurnContextHandle turn_context;
  const TurnRequest* request = nullptr;
  std::string agent_id;
  const TurnSink* sink = nullptr;
  base::CancelFlag cancel;
  // The tool round of the step, from 1.
  std::uint32_t round = 0;
};

// What a call the user approved runs under.
struct DecidedCallContext {
  std::optional<nlohmann::json> task_context;
  std::optional<std::string> pass_through_first;
  std::optional<std::string> pass_through_second;
  config::AiConfig config;
  std::string agent_id;
  std::optional<std::string> tenant_id;
};

// What the first check decided about a call.
struct FirstPassOutcome {
  // The call is refused with this text as its result.
  std::optional<std::string> refusal;
  // Without a refusal: the call waits for the user's answer, else it runs at once.
  bool needs_user = false;
};

struct ToolCallServices {
  // The turn's tool state: stored grants and the tools the session opened.
  std::function<void(Session&)> begin_turn;
  // The first check of a call (the tenant policy): none leaves the call to
  // `call_needs_confirmation`; otherwise a refusal text, or whether the call waits for the user.
  std::function<std::optional<FirstPassOutcome>(Session&, const chat::ToolCall&, const nlohmann::json& args)>
      first_pass;
  // Whether the call must wait for the user's answer.
  std::function<bool(Session&, const chat::ToolCall&, const nlohmann::json& args)> call_needs_confirmation;
  // Appends the call to the session's pending calls (with its summary, level and ticket).
  std::function<void(Session&, const chat::ToolCall&, nlohmann::json args)> park;
  // Runs the calls of one reply that need no answer.
  std::function<ToolBatchResult(Session&, std::span<const chat::ToolCall>, const ToolRoundContext&)>
      execute_tool_batch;
  // After every tool round (instruction-file freshness).
  std::function<void(Session&)> after_round;
  // Runs the pending call at `pending` that the user approved.
  std::function<Result<void>(Session&, std::size_t pending, const DecidedCallContext&)> run_decided;
  // Answers the pending call at `pending` that the user refused.
  std::function<void(Session&, std::size_t pending)> reject;
  // The preview of an edit call prepared before the call waits for the user (a sub-agent's
  // parked calls carry it). Empty: no preview.
  std::function<std::optional<tools::PendingChangePreview>(std::string_view tool, const nlohmann::json& args,
                                                           const tools::ToolContext& context)>
      precheck_edit;
};

// Replaces the installed slots; slots left empty keep their built-in behaviour.
void install_tool_call_services(ToolCallServices services);

// Changes some slots and keeps the others, for owners that each fill their own at start-up.
void update_tool_call_services(const std::function<void(ToolCallServices&)>& change);

// A snapshot of the installed slots.
std::shared_ptr<const ToolCallServices> tool_call_services();

// The tool message of a call this build cannot run: "工具 `{name}` 在此构建中不可用".
std::string tool_unavailable_text(std::string_view tool_name);

// The tool batch of the session (tool_exec/tool_batch.hpp) run for one round: the round's cancel
// flag, its sink's status lines, the session's watchdog slot with its prompt sink and command
// poll between waits.
ToolBatchResult run_round_tool_batch(Session& session, std::span<const chat::ToolCall> calls,
                                     const ToolRoundContext& context);

// Fills `execute_tool_batch` with run_round_tool_batch; called once at start-up.
void install_round_tool_batch();

// The built-in batch of an empty `execute_tool_batch`: every call gets the unavailable tool
// message (appended to the history and journaled as an error); nothing runs.
ToolBatchResult unavailable_tool_batch(Session& session, std::span<const chat::ToolCall> calls,
                                       const ToolRoundContext& context);

}  // namespace zelt::session
