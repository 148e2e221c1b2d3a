// The tool batch: runs the calls of one model reply that the response loop did not park. It
// prepares every call (unreadable arguments and the team coordinator rule are answered at once),
// runs the parallel-safe calls together on the read route and the others one after another on
// the write route (with the Plan Mode gate before each), hands every outcome to result processing
// and reports its counts with the tool messages in reply order. Log targets "ai.tool", "ai.team".
//
// Driver thread; owns the session for the whole batch; never fails as a whole.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat/chat_message.hpp"
#include "i18n/message_bundle.hpp"
#include "ai/session/tool_exec/tool_wait.hpp"

namespace zelt::session {

struct Session;

// The counts a batch reports: calls in the reply, calls left after the batch filter, prepared
// calls the filter removed, calls dropped for an empty name.
struct ToolBatchStats {
  std::uint64_t total = 0;
  std::uint64_t run = 0;
  std::uint64_t filtered = 0;
  std::uint64_t nameless = 0;
  bool operator==(const ToolBatchStats&) const = default;
};

// The counts and the tool messages in reply order, one per handled call; the same messages were
// appended to the session's history.
struct ToolBatchResult {
  ToolBatchStats stats;
  std::vector<chat::ChatMessage> tool_messages;
};

// What the batch runs under: the wait hooks (cancel flag, status lines, watchdog slot and prompt
// sink, per-round callback, clock) and the turn context its workers install.
struct ToolBatchContext {
  ToolWaitHooks hooks;
  tools::TurnContextHandle turn_context;
};

// One prepared call of a batch.
struct PreparedToolCall {
  chat::ToolCall call;
  std::string signature;
  nlohmann::json args;
  bool parallel_safe = false;
  // Its position in the reply.
  std::size_t index = 0;
};

ToolBatchResult execute_tool_batch(Session& session, std::span<const chat::ToolCall> calls,
                                   const ToolBatchContext& context);

// False for the coordination tools; true for mcp_call, send_email, browser_act, compose_email,
// browser_navigate, unknown names and custom tools; for a catalogue tool, whether it writes, acts
// on the application or runs a shell.
bool tool_has_side_effects(std::string_view name);

// Whether the plan gate holds back calls with side effects now: a plan waiting for approval,
// plan mode `explore`, or `/plan` switched on, none of them approved.
bool plan_gate_holds_side_effects(const Session& session);

// agent_org, workflow_list, update_workflow, workflow_status, report_task_progress,
// report_execution_plan (after the legacy rename).
bool is_coordination_tool(std::string_view name);

// Whether a JSON parser's error says the text ended too early.
bool is_truncated_json_error(std::string_view error);

// "{name}({action})" when the arguments parse with a non-empty string `action`, else the name.
std::string call_short_label(const chat::ToolCall& call);

// The catalogue text of notice `id` in the session's language with `args`, sent to `status`.
void emit_session_notice(const Session& session, const std::function<void(std::string)>& status,
                         std::string_view id, std::initializer_list<i18n::MessageArg> args);

// The context a call of `session` runs with, the IDE's state and editor buffer of the turn among it.
tools::ToolContext session_tool_context(const Session& session);

// Takes what the IDE sent with a turn for the turn's tool calls: its application state (the
// StartTurn's task context; one that does not read as the IDE's state counts as none) and the
// open document's text and path (the two pass-through texts). A turn without them clears them.
void adopt_ide_turn_inputs(Session& session, const std::optional<nlohmann::json>& task_context,
                           const std::optional<std::string>& document_text,
                           const std::optional<std::string>& document_path);

}  // namespace zelt::session
