// The consumer side of the markers through which tools ask the session to act: an image for the
// model to look at, a question for the user, task-board, checkpoint and execution-plan updates,
// and the single, batch and control delegation markers. Result processing (and the outcome of a
// call the user decided) runs these steps on a success text; each looks only at the start of the
// text, and each honours its marker only from the tools that produce it, so that a file, page or
// custom-tool output that merely starts with a marker reaches the model unchanged and acts on
// nothing. A step that does not act leaves the text as it is.
//
// Driver thread; owns the session for the call; never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/session_marker_tools.hpp"

namespace zelt::session {

struct Session;

// The markers the session reads from tool results.
enum class ResultMarker {
  AttachImage,
  AskUser,
  TaskBoard,
  Checkpoint,
  ExecutionPlan,
  Delegation,
  DelegationBatch,
  DelegationControl,
};

// The dispatch name of a call as the model wrote it (legacy and consolidated names reach the
// same name), by which the producers of markers are told apart.
std::string marker_dispatch_name(std::string_view tool_name, const nlohmann::json& arguments);

// True when the tool of `dispatch_name` produces `marker`: the image for read_image_file,
// capture_screen and browser_screenshot; the question for ask_user; the task board and the plan
// for update_workflow; the checkpoint for checkpoint; the single delegation for
// delegate_to_agent, the batch for delegate_to_agent and run_workflow, the control for
// control_delegation.
bool marker_produced_by(ResultMarker marker, std::string_view dispatch_name);

// The answer of the question step's rendering: a refusal, or the user's and the model's texts.
struct AskUserRendering {
  std::optional<std::string> refusal;
  std::string ui_text;
  std::string model_text;
};

// The texts of a question, in English when `english`; a refusal when one was asked already.
AskUserRendering render_ask_user(bool english, bool asked, const tools::AskUser& request);

// The prefix of a refused delegation's answer; the reason code follows it.
inline constexpr std::string_view kDelegationDenied = "__DELEGATION_DENIED__:";

// A marker body split at line feeds into `count` parts, the last keeping any further line feeds;
// parts past the end of the text are empty.
std::vector<std::string> split_marker_lines(std::string_view text, std::size_t count);

// The message for the model of a delegation refusal code (the text after
// "__DELEGATION_DENIED__:").
std::string delegation_refusal_text(std::string_view code);

// A delegation batch: its items and, when the marker names one, the workflow run.
struct DelegationBatch {
  std::vector<nlohmann::json> items;
  std::optional<std::string> run_id;
};

// The batch of a text that starts with "__DELEGATION_BATCH__\n" and carries a JSON array,
// optionally followed by "\n__WORKFLOW_RUN__\n" and the run id; nothing otherwise.
std::optional<DelegationBatch> parse_delegation_batch(std::string_view text);

// The steps; each takes the tool's dispatch name and the current text and gives the new text.
std::string apply_image_marker(Session& session, std::string_view dispatch_name, std::string text);
std::string apply_ask_user_marker(Session& session, std::string_view dispatch_name, std::string text);
std::string apply_task_board_marker(Session& session, std::string_view dispatch_name, std::string text);
std::string apply_checkpoint_marker(Session& session, std::string_view dispatch_name, std::string text);
std::string apply_execution_plan_marker(Session& session, std::string_view dispatch_name, std::string text);

// The single delegation step; `delegated` is set when a delegation was started.
std::string apply_delegation_marker(Session& session, std::string_view dispatch_name, std::string_view call_id,
                                    std::string text, bool& delegated);
std::string apply_delegation_batch_marker(Session& session, std::string_view dispatch_name, std::string_view call_id,
                                          std::string text);
std::string apply_delegation_control_marker(Session& session, std::string_view dispatch_name, std::string text);

// The delegation steps in their order (single, batch, control); `delegated` as above.
std::string apply_delegation_markers(Session& session, std::string_view dispatch_name, std::string_view call_id,
                                     std::string text, bool& delegated);

// The question, task-board, checkpoint and execution-plan steps in their order.
std::string apply_session_result_markers(Session& session, std::string_view dispatch_name, std::string text);

}  // namespace zelt::session
