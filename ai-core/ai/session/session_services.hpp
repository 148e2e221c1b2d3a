// What the session actor reaches of the rest of the system: the turn itself, the conversation
// store, grants and trust, steering, plans, delegation, configuration reload and save, and the
// builders of the live state's lists. One interface, so that the subsystems that own these
// operations plug them in; the built-in bodies here keep a session usable without them and never
// pretend that work was done which this build cannot do (a turn ends with an error).
//
// Every member is called on the driver thread with the session it owns.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/agent_org/org_definition.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/permissions/permission_auto_mode.hpp"
#include "ai/provider_error/api_error.hpp"
#include "ai/session/approval_ticket.hpp"
#include "ai/session/delegated_agent_settings.hpp"
#include "ai/session/delegation/delegation_view.hpp"
#include "ai/session/delegation/paused_delegation.hpp"
#include "ai/session/delegation/records.hpp"
#include "ai/session/drift_guard.hpp"
#include "ai/session/post_turn.hpp"
#include "ai/session/resume_record.hpp"
#include "ai/session/session_command.hpp"
#include "ai/session/session_grants.hpp"
#include "ai/session/task_continuation_texts.hpp"
#include "ai/session/tool_exec/result_markers_state.hpp"
#include "ai/session/turn_commands.hpp"
#include "ai/session/turn_request.hpp"
#include "ai/session/verify_stop.hpp"
#include "ai/tasks/execution_plan.hpp"
#include "ai/tool_catalog/execute/delegation_marker.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"
#include "ai/tool_verify/completion_check.hpp"
#include "ai/verify_loop/verify_config.hpp"
#include "base/cancel_flag.hpp"
#include "base/error.hpp"

namespace zelt::session {

struct Session;

// The failure reflection counters that the follow-up notes of a failed tool read.
struct ToolFailureCounts {
  // Failures since the last output that did not report one.
  std::uint64_t failures = 0;
  // Consecutive failures of the same class.
  std::uint64_t streak = 0;
};

// What the generic spill of a tool result keeps in the conversation, and how many characters it
// moved out.
struct SpilledResult {
  std::string text;
  std::uint64_t saved_chars = 0;
};

// A file result to store in the memory backend, already masked like the tool message.
struct FileResultSpill {
  std::string conversation_id;
  std::string tool_name;
  std::string args_json;
  std::string source_path;
  // Modification time in nanoseconds and length, when the file's metadata could be read.
  std::optional<std::pair<std::int64_t, std::uint64_t>> stamp;
  std::string content;
};

// What the session-control marker handler answers for a marker it handled.
struct MarkerAnswer {
  std::string for_model;
  std::string for_user;
};

// How many skills the catalogue of a project root holds, by origin.
struct SkillCounts {
  std::size_t built_in = 0;
  std::size_t custom = 0;
  std::size_t file_system = 0;
};

// The model route of the current turn as "/cost" shows it: the chosen model, the API profile and
// the source of the choice ("user_pin", "project", "team" or "policy").
struct TurnModelRoute {
  std::string model;
  std::string profile;
  std::string source;
};

// What the router was given for the turn: a short text and its estimated tokens.
struct TurnRoutingInput {
  std::string text;
  std::uint64_t estimated_tokens = 0;
};

class SessionServices {
 public:
  virtual ~SessionServices() = default;

  // Runs the turn of `turn` (its rounds and confirmation waits) and gives the final reply, or the
  // error that ended it. Built in: the turn rounds (turn_rounds.hpp).
  virtual Result<std::string> run_turn(Session& session, StartTurn& turn, TurnHandles& handles);

  // The monotonic clock of upkeep and publication throttles.
  virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

  // Conversation store.
  // Lists the current topic and queues its snapshot (conversation_switch.hpp).
  virtual void persist_conversation(Session& session);
  // Appends the session's new messages to its conversation's turn tail (turn_tail.hpp).
  virtual void write_turn_tail(Session& session);
  virtual void clear_open_step(Session& session);
  // Makes the stored conversation `id` current, a finished sub-topic reporting to its parent
  // first; on failure the session stays where it was. `id` has passed checked_path_component.
  virtual Result<void> switch_conversation(Session& session, std::string_view id);
  // Creates a conversation under `id` (checked as above, and refused unless it is a valid topic
  // id), titled from `first_message`, and makes it current.
  virtual Result<void> start_conversation_with_id(Session& session, std::string_view id,
                                                  const std::optional<std::string>& first_message);
  // Creates a conversation under a new random id, titled from `first_message`, and makes it
  // current.
  virtual void start_new_conversation(Session& session, const std::optional<std::string>& first_message);
  // A new random conversation id.
  virtual std::string new_conversation_id();
  // Installs the stored conversation `id` into the session; false, with the session untouched,
  // when it has no snapshot. Built in: the snapshot with its turn tail replayed
  // (turn_tail.hpp).
  virtual bool adopt_conversation(Session& session, std::string_view id);
  // The turn-tail position handed to the save thread with a snapshot, and its reset for a new
  // topic: the number of the next tail record, and all write positions back to the start.
  virtual std::uint64_t turn_tail_mark(const Session& session);
  virtual void reset_turn_tail_positions(Session& session);
  // The unfinished-turn record of the current topic: the prepared resume dropped on a topic
  // change, and the notice of the topic's newest unfinished turn after a switch (resume.hpp).
  virtual void clear_unfinished_turn(Session& session);
  virtual void notice_unfinished_turn(Session& session);
  // The name of the scheduled task the session runs. Built in: none (no scheduled tasks here).
  virtual std::optional<std::string> scheduled_task_name(const Session&) { return std::nullopt; }
  // The task board's binding to a topic and the removal of a topic's tasks. Built in: the board
  // operations (tasks/task_board_ops.hpp).
  virtual void bind_task_board(Session& session, std::string_view conversation_id);
  virtual void remove_board_tasks(Session& session, std::string_view conversation_id);
  // The current topic's paused delegations: the session's table replaced by the scenes stored for
  // topic `conversation_id`, cleared. Built in: the paused-delegation file
  // (delegation/paused_store.hpp); the session's table emptied.
  virtual void load_paused_delegations(Session& session, std::string_view conversation_id);
  virtual void clear_paused_delegations(Session& session);
  // Writes the paused scenes of topic `conversation_id` to the topic's paused-delegation file.
  // Built in: the paused-delegation file (delegation/paused_store.hpp).
  virtual Result<void> save_paused_delegations(const Session& session, std::string_view conversation_id,
                                               const delegation::PausedDelegationTable& scenes);
  // The context checkpoint of a running delegation: the compressed account of its work so far,
  // which also replaces the run's conversation by the checkpoint note. Built in: the delegation
  // code's checkpoint (delegation/context_budget.hpp).
  virtual std::string delegation_context_checkpoint(Session& session, delegation::ActiveDelegation& run);
  // The view of the running delegation `key` (its recent messages and thinking, last reply, model
  // and last tool calls); none when no delegation runs under that key. Built in: the view read
  // from the sub-agent's messages (delegation/delegation_view.hpp).
  virtual std::optional<delegation::DelegationView> load_delegation_view(const Session& session,
                                                                         std::string_view key);
  // Ends the attempt of `run`, already taken out of the running delegations, as `end`, and
  // delivers `result` and the status line `status` to the parent conversation. Built in: the
  // delegation code's end of an attempt.
  virtual void run_delegation_attempt(Session& session, const delegation::ActiveDelegation& run,
                                      delegation::DelegationEnd end, std::string_view result,
                                      std::string_view status);

  // Agents, organisations and projects.
  // Repairs the API message list in place after the agent changed (history_sanitizer.hpp).
  virtual void sanitize_session_history(Session& session);
  // The folder of organisation `org_id` in the project; an invalid id is an error. Built in:
  // agent_org::org_dir.
  virtual Result<std::filesystem::path> org_dir(const Session& session, std::string_view project_root,
                                                std::string_view org_id);
  // Loads organisation `org_id` of the project (blank: the first): its definition and the time of
  // its `org.json`. Built in: agent_org::load_current_org.
  virtual Result<agent_org::ResolvedOrg> resolve_current_org(Session& session, std::string_view project_root,
                                                             std::string_view org_id);
  // Reloads the session's skills for the root (the session's registry; session_skills.hpp).
  virtual void reload_project_skills(Session& session, std::string_view project_root);
  // Loads the project's permission rules and automatic mode for the root into the session: the
  // project's permission files (the default scope and mode off when they are invalid).
  virtual void apply_project_permissions(Session& session, std::string_view project_root);
  // The automatic mode recorded for a project root: `permission_auto.json`'s member for it, off for
  // an empty root (permissions/permission_auto_file.hpp).
  virtual permissions::PermissionAutoMode recorded_auto_mode(std::string_view project_root);

  // Steering: moves messages that waited longer than `minutes` to the next turn; gives how many.
  // Built in: the durable inbox's expiry (session_inbox.hpp); none while the inbox is off.
  virtual std::size_t expire_waiting_steering(Session& session, std::uint64_t minutes);
  // Records a steering message for the running turn's next step. Built in: busy_steering.hpp's
  // enqueue_steering.
  virtual void enqueue_steering(Session& session, std::string text);
  // The steering intake: puts one steering text into the conversation at this step, as a
  // correction note of the current instruction when it reads as one. Built in: busy_steering.hpp's.
  virtual void inject_steering(Session& session, std::string text);

  // Tool batch, trust and grants.
  // Answers the history's unanswered tool calls as interrupted (tool_batch_repair.hpp).
  virtual void repair_tool_batch(Session& session, std::string_view reason);
  // The answer when `text` answers the delegation authorisation (applied); none otherwise.
  virtual std::optional<std::string> handle_delegation_auth_reply(Session& session, std::string_view text);
  virtual void trust_tool_in_session(Session& session, std::string_view tool);
  virtual void clear_session_trust(Session& session);
  virtual Result<void> grant_tool_from_settings(Session& session, std::string_view tool, bool skip_confirm,
                                                std::optional<std::int64_t> expires_at);
  // Whether a grant existed and was revoked.
  virtual Result<bool> revoke_tool_grant(Session& session, std::string_view tool);
  // The review's result text.
  virtual Result<std::string> review_tool_grant(Session& session, std::string_view tool);
  // The expiry now set; absent means permanent.
  virtual Result<std::optional<std::int64_t>> set_tool_grant_expiry(Session& session, std::string_view tool,
                                                                    std::optional<std::int64_t> expires_at);

  // Whether the session trusts `tool` now: it is among the trusted tools and they were trusted
  // under the current project root (confirm_wait.hpp).
  virtual bool session_trusts_tool(const Session& session, std::string_view tool);

  // ---- Neighbours of the confirmation wait. Each built-in does nothing and answers "none". ----

  // A user message that arrives while calls wait for confirmation; the answer to show (empty:
  // none). Built in: answer_message_while_busy (busy_message.hpp).
  virtual std::string handle_message_while_busy(Session& session, std::string_view text);
  // Rejects the confirmations of delegated agents that waited too long. Built in: the delegation
  // control's time-out (delegation/control.hpp).
  virtual void expire_delegated_confirmations(Session& session);
  // The remote channels' tool trust: `uses` further calls of `tool` without asking in the chat of
  // the session's running remote turn (none without one). Built in: the installed grant
  // (install_remote_trust_grant), else nothing.
  virtual void grant_remote_tool_uses(Session& session, std::string_view tool, std::uint32_t uses);
  // The activity mark of remote source `source` while its turn waits: the last progress of its
  // busy entry set to now (remote_lookups.hpp's touch_remote_busy), when it has one, so a turn
  // waiting for the chat's answer is not taken for a stuck one.
  virtual void touch_remote_source_activity(Session& session, std::string_view source);
  // The `ToolGrantChoice` answer to a pending grant request: its scope and skip wish
  // (set_grant_request_choice, session_grants.hpp); the approval itself applies them
  // (answer_grant_request).
  virtual void record_grant_choice(Session& session, std::string_view tool, std::string_view scope, bool accept) {
    set_grant_request_choice(session, tool, scope, accept);
  }
  // The notice kept for the batch that just closed, taken. Built in: none.
  virtual std::optional<std::string> take_batch_closing_notice(Session&) { return std::nullopt; }

  // Answers to the user.
  virtual std::string resolve_confirm_reply(Session& session, std::string_view text);
  // One control action on the session's delegations (list, steer, stop, pause, resume and the
  // like). Built in: the delegation control (delegation/control.hpp).
  virtual std::string handle_delegation_control(Session& session, std::string_view action, std::string_view target,
                                                std::string_view argument);
  virtual std::string approve_plan_execution(Session& session);
  virtual std::string reject_plan_execution(Session& session);

  // Configuration.
  // Loads the configuration: through the process-wide provider when one is installed, else from
  // config.json (missing or unreadable: the defaults).
  virtual config::AiConfig load_config();
  // Appends `path` to the authorised roots; false when it is no folder or is listed already.
  virtual bool add_authorized_root(config::AiConfig& config, const std::filesystem::path& path);
  // Changes the stored configuration: loads the global config.json anew, applies `change` to it and
  // saves it, all under the file's lock (config_store::update_ai_config), so a concurrent
  // `config set` is kept and nothing of the session's own view (a project's overlay, a run-only
  // model, a role preset) reaches the global file. The session's configuration is the caller's to
  // change. Errors: the lock's, the change's (nothing saved) or the save's.
  virtual Result<void> update_config(const std::function<Result<void>(config::AiConfig&)>& change);

  // Rescans after a configuration reload, for the project root given. Built in: the custom tools
  // reloaded with the plugins rescanned (tools::reload_plugin_tools, "已加载 {} 个工具插件。").
  virtual Result<std::string> rescan_tool_plugins(const std::optional<std::string>& project_root);
  // The skills a registry loaded for the root holds (session_skills.hpp).
  virtual SkillCounts count_skills(const std::optional<std::string>& project_root);
  virtual Result<std::string> reconnect_mcp_servers(const std::optional<std::string>& project_root);

  // Delegation.
  // Delivers the session's pending delegation deliveries that are due into the conversation.
  // Built in: the delegation code's queue (delegation/delivery.hpp).
  virtual void inject_delegation_results(Session& session);
  // The session's active, then its paused delegations, each with the work item it is bound to
  // (untrimmed, maybe empty) and its key.
  virtual std::vector<tasks::BoundDelegation> background_delegations(const Session& session);

  // Records a reply's total tokens and estimated cost in the usage of an organisation of the
  // session's project: `org_id` when given (a delegation's own), else the session's current one,
  // else the one organisation its agent belongs to; none, no project or nothing spent: nothing is
  // recorded. The caller logs a failure. Built in: the organisation's `usage.json`
  // (agent_org::record_org_usage).
  virtual Result<void> record_org_usage(Session& session, std::optional<std::string_view> org_id,
                                        std::uint32_t total_tokens, double cost_usd);

  // ---- Neighbours of the turn loop. Each built-in does nothing and answers "none". ----

  // The task governor's interactive-turn guard of a session without `scheduled_context`: taken at
  // the start of an interactive turn into `Session::interactive_turn` (true when no other turn
  // runs in the process, which pre-empts the background tasks) and finished once at its end.
  // Built in: the process governor's guard; the first turn pre-empts the low-priority
  // pre-emptible task runs (preempt_background_tasks), and the end of the last one starts the pass
  // that makes the pre-empted tasks due again, on its own thread.
  virtual bool begin_interactive_turn(Session& session);
  virtual void finish_interactive_turn(Session& session);
  virtual void preempt_background_tasks(Session& session);
  // The id of the one organisation of the project the agent belongs to (coordinator or role
  // agent); none when it belongs to none or to several. Built in: agent_org::find_orgs_of_agent.
  virtual std::optional<std::string> find_orgs_of_agent(Session& session, std::string_view project_root,
                                                        std::string_view agent_id);
  // The hard-stop notice when the organisation's enforced budget is used up. Built in:
  // agent_org::org_budget_exceeded_notice.
  virtual std::optional<std::string> org_budget_exceeded_notice(Session& session, std::string_view project_root,
                                                                std::string_view org_id);
  // The delegation round of a turn: results of finished delegations into the conversation, and
  // the delegations the request starts, whose result (when there is one) is the turn's (the
  // injection is inject_delegation_results above). Built in: nothing delegated.
  virtual std::optional<std::expected<std::string, provider::ApiError>> start_delegations(Session&,
                                                                                          const TurnRequest&) {
    return std::nullopt;
  }
  // Scheduled tasks: a reply that only promises to send later; a task that must not send and
  // whose work is done; the digest file its prompt names. Built in: no, no, the default path.
  virtual bool is_deferral_reply(std::string_view /*text*/) { return false; }
  virtual bool task_forbids_sending_and_done(std::string_view /*task_prompt*/, std::string_view /*reply*/,
                                             const History& /*history*/) {
    return false;
  }
  virtual std::string digest_file_path(std::string_view /*task_prompt*/) { return std::string(kDefaultDigestPath); }
  // Lesson extraction from a turn's notes and the open evaluation deviations, and the work-log
  // update of a stretch of turns. Called on detached threads with copies; never touch a session.
  // Built in: the notes, then the unprocessed "eval" deviations as their lesson lines, become
  // lessons (memory::extract_lessons_to_notes), and those deviations are marked processed; the
  // work-log update is memory::run_worklog_update with the agent's identity prompt.
  virtual void run_lesson_worker(LessonWork work);
  virtual void run_worklog_update(WorklogWork work);

  // ---- Neighbours of the actor's turn rounds. Each built-in does nothing and answers "none". ----

  // The slash command layer: the answer to `text` when it is a slash command it handled, and the
  // answer's place in the conversation. Built in: the installed slash line hooks
  // (slash_line_hooks.hpp); without them no line is a command.
  virtual std::optional<std::string> run_slash_command_text(Session& session, std::string_view text);
  virtual void record_slash_answer(Session& session, std::string_view answer);
  // A user message that corrects the previous one. Built in: not detected.
  virtual void detect_message_correction(Session&, std::string_view /*previous*/, std::string_view /*text*/,
                                         bool /*remote*/) {}
  // The team room of a remote chat: the message and what follows from the chat's channel. Built
  // in: the installed team-room recorder (team_room_hook.hpp); without one, no team rooms.
  virtual Result<void> record_team_room_message(Session& session, std::string_view source, std::string_view text);
  // The message pipeline's queue handler of a segment of a message that reached a session with a
  // current request, with its handling kind 0, 1 or 2 (message_receipt.hpp), and a receipt text
  // that the receipt decision does not use. Built in: handle_request_segment, which keeps the
  // current request in step with what the segment asks (the turn answers the whole message).
  virtual std::string handle_message_segment(Session& session, std::string_view segment, std::uint8_t kind);
  // Remote chats: the permission mode that follows the message. Built in: nothing.
  virtual void refresh_auto_permissions(Session&, std::string_view /*text*/) {}
  // Delegations: start those the model asked for; take in the results of those that ended.
  // Built in: with `task.parallel_delegation` on, the delegations with work to do run their rounds
  // outside the model's steps while the turn's commands are served (delegation/round/
  // delegation_drive.hpp), their results reaching the next step; nothing to take in afterwards.
  virtual void launch_pending_delegations(Session& session, TurnHandles& handles);
  virtual void collect_delegation_results(Session&) {}
  // The end of a turn: steering left over (built in: settle_turn_steering, busy_steering.hpp),
  // the turn digest (built in: nothing), the turn-end checkpoint, the IDE's workflow state.
  virtual void flush_turn_steering(Session& session);
  virtual void update_turn_digest(Session&) {}
  // Built in: schedule_turn_end_checkpoint (checkpoint_auto.hpp).
  virtual void queue_turn_end_checkpoint(Session& session, const std::optional<std::string>& remote_source);
  // Built in: workflow_sync.hpp's.
  virtual void sync_workflow_state(Session& session);

  // Durable inbox: whether the process has one installed (session_inbox.hpp).
  virtual bool durable_inbox_installed();

  // Live state builders.
  virtual nlohmann::json build_activity_list(const Session&) { return nlohmann::json::array(); }
  virtual nlohmann::json build_tool_batch_summary(const Session&) { return nlohmann::json::object(); }

  // Views and actions of the slash commands.
  // The context overview of "/context" (history size, window, summaries): format_context_status
  // (context_budget.hpp).
  virtual std::string context_overview_text(Session& session);
  // Compacts the current conversation's context whatever its fill level, replacing the session's
  // history and summaries with the result. Built in: the error that compaction is not in this
  // build; nothing changes.
  virtual Result<void> compact_context(Session& session);
  // The current turn's model route and routing input, as the message pipeline's routing of the
  // turn's message kept them (turn_route.hpp); none when the message was not routed or the
  // router chose no profile.
  virtual std::optional<TurnModelRoute> turn_model_route(const Session& session);
  virtual std::optional<TurnRoutingInput> turn_routing_input(const Session& session);

  // Conversation topics.
  // Stops the session's running delegations with `reason`. Built in: the delegation code's
  // interruption (delegation/paused_scenes.hpp).
  virtual void interrupt_delegation(Session& session, std::string_view reason);
  // Removes the turn-tail file of a conversation. Built in: delete_turn_tail (turn_tail.hpp).
  virtual void remove_turn_tail_file(std::string_view conversation_id);
  // Closes the tool batch set aside, putting its assistant message back into the history. Built
  // in: tool_batch_close.hpp's.
  virtual void finish_tool_batch(Session& session);

  // ---- Neighbours of the tool batch. Each built-in does nothing, answers "nothing there" and
  // never reports work as done. ----

  // Turn journal: a prepared call started, a call's outcome ("ok" or "error"), a call whose
  // arguments did not parse (kept with their raw text). Built in: the session's turn journal
  // writers (turn_journal.hpp).
  virtual void journal_call_started(Session& session, const chat::ToolCall& call, const nlohmann::json& args);
  virtual void journal_tool_outcome(Session& session, std::string_view call_id, std::string_view name,
                                    const nlohmann::json& args, std::string_view text, std::string_view status);
  virtual void journal_unparsable_call(Session& session, const chat::ToolCall& call, std::string_view result_text);

  // Failure record: counts a failure of `failure_class` (0 permission … 4 other); resets after an
  // output that reported none (`clear_streak` also for the verification tools); the counters; the
  // reset of the failure count after the stop note. Built in: the session's reflexion record
  // (reflexion_record.hpp).
  virtual void record_tool_failure(Session& session, std::uint8_t failure_class, std::string_view message);
  virtual void reset_tool_failures(Session& session, bool clear_streak);
  virtual ToolFailureCounts tool_failure_counts(const Session& session);
  virtual void reset_failure_count(Session& session);

  // Work progress of the turn and the session trace. Built in: the turn's account of tool effects
  // (turn_tracking.hpp).
  virtual void note_tool_outcome(Session& session, std::string_view name, const nlohmann::json& args,
                                 std::string_view text, bool success);
  // The "tool" line of the session trace (session_trace.hpp), with the session's agent,
  // conversation and turn.
  virtual void trace_tool_call(Session& session, std::string_view name, std::string_view call_id,
                               std::string_view args_json, bool success);

  // Task board and plan: the start and end of a call, the plan's hint for a call, the board's
  // update after a batch (completed writes joined by "；" and the last write's tool, or neither),
  // and the start of the plan's next step for a batch with a side effect. Built in: the call's
  // board entry and its outcome with the step notice (tool_call_board.hpp), the plan's
  // expected-tool hint (permissions/plan_guidance.hpp).
  virtual void note_plan_tool_call(Session& session, std::string_view call_id, std::string_view name,
                                   const nlohmann::json& args);
  virtual void note_plan_step_result(Session& session, std::string_view call_id, std::string_view name,
                                     bool success, std::string_view summary);
  virtual std::optional<std::string> plan_step_hint(Session& session, std::string_view name,
                                                    const nlohmann::json& args);
  // Built in: the step summary of a remote chat's turn (update_progress_from_tool,
  // progress_summary.hpp).
  virtual void update_task_board_from_tool(Session& session, const std::optional<std::string>& descriptions,
                                           const std::optional<std::string>& tool);
  // Built in: the plan's next step is started (start_next_plan_step, plan_actions.hpp) and the
  // workflow state synchronised.
  virtual void start_plan_step_for_batch(Session& session);

  // Team rule: the organisation of the team whose coordinator must delegate (its name goes into
  // the refusal), and whether the coordinator may call a tool itself. Built in: the team
  // delegation rule (team_delegation_rule.hpp); every tool may be called.
  virtual std::optional<agent_org::OrgDefinition> team_delegation_required(Session& session);
  virtual bool coordinator_may_call(std::string_view /*tool_name*/) { return true; }

  // The call's identity for repetition checks: the tool name, a colon and the arguments
  // (tool_exec/call_repetition.hpp).
  virtual std::string tool_call_signature(std::string_view name, const nlohmann::json& args);

  // The resumed-turn replay: in the first turn after a resume, the note of the recorded result of
  // a call (canonical name and arguments) that the interrupted turn already finished
  // (resumed_tool_result, resume.hpp).
  virtual std::optional<std::string> find_resumed_call_result(Session& session, std::string_view name,
                                                              const nlohmann::json& args);
  // Journals the call as skipped and appends the tool message that it is not run again; gives
  // that message (record_skipped_replay, resume.hpp).
  virtual chat::ChatMessage replay_resumed_call(Session& session, std::string_view call_id, std::string_view name,
                                                const nlohmann::json& args, std::string_view note);

  // The session's verification evidence of the current turn, copied for one completion-criteria
  // check. Built in: the turn's account (turn_tracking.hpp).
  virtual verify::VerificationEvidence snapshot_verification_evidence(const Session& session);

  // The brief description of a call for progress lines and board entries. Built in: the line of
  // the task board (tool_call_board.hpp) in the current UI locale.
  virtual std::string describe_tool_call_brief(std::string_view name, const nlohmann::json& args);

  // Tool hooks ("pre" with no success, "post" with it); they never change a call. The caller has
  // checked that the phase's script is set. Built in: the session's `task.hooks` script through
  // shell::run_tool_hook, on the calling thread.
  virtual void run_tool_hook(Session& session, std::string_view phase, std::string_view name,
                             std::string_view args_json, std::optional<bool> success);

  // The batch heartbeat: reports `label` to `status` until the handle is dropped; nothing without
  // a status sink. Built in: the "tool-heartbeat" thread (tools/execute/tool_heartbeat.hpp), every
  // 20 seconds for at most 300.
  virtual std::shared_ptr<void> start_tool_heartbeat(Session& session, std::function<void(std::string)> status,
                                                     std::string label);

  // Result spill and memory backend. Built in: memory::spill_tool_result with the session's
  // memory settings, agent and reply language (the note in place of a long text, the text cut
  // when the store fails). The file-result copy: stored as one spill of the session's agent in
  // the configured memory backend, with the file's stamp when there is one; none when no backend
  // opens or the store fails.
  virtual SpilledResult spill_tool_result(Session& session, std::string_view name, std::string text,
                                          std::size_t threshold, std::size_t floor);
  virtual std::optional<std::uint64_t> memory_spill_with_file(Session& session, const FileResultSpill& spill);

  // The session-control marker handler: the texts for the model and the user when `text` starts
  // with a marker it handled for tool `name`. Built in: the installed handler
  // (install_session_control_marker_handler), else none (a marker stays plain text).
  virtual std::optional<MarkerAnswer> handle_session_control_marker(Session& session, std::string_view text,
                                                                    std::string_view name);
  // The skill markers (load, list, unload, rescan, install, uninstall) with their payload: the
  // result text. Built in: apply_session_skill_marker (session_skills.hpp).
  virtual std::string apply_skill_marker(Session& session, std::string_view marker, std::string_view payload);
  // Switches the session's API profile (saving the configuration when `persist`): the text of
  // the switch, success or failure. Built in: switch_api_profile (session_reset.hpp).
  virtual std::string switch_session_api(Session& session, std::string_view profile_id, bool persist);

  // ---- Neighbours of the result markers (tool_exec/result_markers.hpp). Each built-in answers
  // that its subsystem is not in this build; none reports work as done. ----

  // Registers a delegation: the agent that received the task, or "__DELEGATION_DENIED__:" and a
  // reason code. Built in: the session's own registration (delegation/registration.hpp).
  virtual std::string register_delegation(Session& session, const tools::DelegationRequest& request,
                                          std::string_view call_id);
  // The acknowledgement of an accepted delegation. Built in: the standard text without a note.
  virtual std::string delegation_acceptance_text(Session& session, std::string_view agent, std::string_view task);
  // The node id a task's workflow tag names. Built in: parse_workflow_tag
  // (delegation/workflow_runtime.hpp).
  virtual std::optional<std::string> workflow_tag_node(std::string_view task);
  // Reloads a workflow run's graph from its run file. Built in: the run folder's
  // (tasks/workflow/workflow_runs.hpp), its error text when the run cannot be read.
  virtual std::expected<tasks::WorkflowDag, std::string> load_workflow_run(Session& session,
                                                                           std::string_view workflow_id,
                                                                           std::string_view run_id);
  // The six fields of a task-board marker: a message for the user (maybe none), or the text that
  // replaces the tool's result. Built in: the task actions (task_actions.hpp).
  virtual std::expected<std::optional<std::string>, std::string> apply_task_board_update(
      Session& session, const std::array<std::string, 6>& fields);
  // Delegation authorisation: whether delegation is granted for the session's project, and the
  // request to the user to grant it (its text; none when it cannot be asked). Built in: the
  // session's consent (delegation/authorization.hpp), which can always ask.
  virtual bool delegation_granted(const Session& session);
  virtual std::optional<std::string> request_delegation_authorization(Session& session, std::string_view reason);
  // The body of an execution-plan marker: the plan tool's answer, or its refusal. Built in: the
  // plan actions (plan_actions.hpp), whose refusals are answers too.
  virtual std::expected<std::string, std::string> apply_execution_plan_update(Session& session, std::string_view body);
  // A memory note of `kind` for the session's project root and agent. Built in: the state note
  // (memory/state_notes.hpp) of the title, with the body as its detail.
  virtual void write_memory_note(Session& session, std::string_view kind, std::string_view title,
                                 std::string_view body);
  // Checkpoints of a workspace root (listing and cleanup also of none: the checkpoints made
  // without a project). Built in: the checkpoint store and the project's git repository
  // (checkpoint_session.cpp).
  virtual std::expected<std::vector<CheckpointRecord>, std::string> list_checkpoint_records(
      Session&, const std::optional<std::filesystem::path>& /*root*/);
  virtual std::expected<CheckpointRecord, std::string> create_checkpoint(Session&, std::string_view /*kind*/,
                                                                         std::string_view /*label*/,
                                                                         std::string_view /*notes*/);
  virtual std::expected<std::string, std::string> preview_checkpoint(Session&, const std::filesystem::path& /*root*/,
                                                                     std::string_view /*id*/);
  virtual std::expected<CheckpointRecord, std::string> load_checkpoint_meta(Session&,
                                                                            const std::filesystem::path& /*root*/,
                                                                            std::string_view /*id*/);
  virtual std::expected<std::string, std::string> restore_checkpoint_files(Session&,
                                                                           const std::filesystem::path& /*root*/,
                                                                           const CheckpointRecord&, bool /*force*/);
  virtual std::expected<std::string, std::string> rollback_conversation_to_checkpoint(Session&,
                                                                                      const CheckpointRecord&);
  virtual std::expected<std::string, std::string> cleanup_checkpoints(Session&,
                                                                      const std::optional<std::filesystem::path>& /*root*/,
                                                                      std::uint64_t /*keep*/,
                                                                      std::uint64_t /*max_age_days*/,
                                                                      bool /*include_manual*/, bool /*dry_run*/);

  // ---- Neighbours of the parked calls (tool_confirmation.hpp). Each built-in answers that its
  // subsystem is not in this build. ----

  // Journals the user's decision on a call (1 approved, 2 rejected, 3 policy denied):
  // journal_tool_decision (turn_journal.hpp).
  virtual void record_tool_decision_event(Session& session, std::string_view call_id, std::string_view tool,
                                          const nlohmann::json& args, std::uint8_t decision, std::string_view reason);
  // Takes a checkpoint before an approved call that is destructive; never stops the call. Built
  // in: checkpoint_before_destructive (checkpoint_auto.hpp).
  virtual void checkpoint_before_destructive(Session& session, std::string_view tool, const nlohmann::json& args);
  // Runs the parked call at `index` after the user's approval: its outcome, or none when it
  // made no outcome. Built in: the installed decided-call road (install_decided_tool_call), else
  // the error that decided calls cannot be run in this build.
  virtual std::optional<tools::ToolCallResult> run_decided_tool_call(Session&, std::size_t /*index*/);
  // A delegated agent's call: its result handed to its delegation. Built in: the delegation
  // code's (delegation/delivery.hpp).
  virtual void handle_delegation_tool_result(Session& session, std::string_view delegation_id,
                                             std::string_view call_id, std::string_view tool, std::string_view text);
  // Ends the running delegation the id names, with the reason. Built in: the delegation
  // control's (delegation/control.hpp).
  virtual void terminate_delegation(Session& session, std::string_view delegation_id, std::string_view reason);
  // Whether delegations are in progress. Built in: the active delegation table holds one.
  virtual bool has_delegations_in_progress(const Session& session);
  // The container image, tool list, plan-step paths and worktree the delegation tables hold for
  // a delegated agent. Built in: the active delegation of that agent (its role's tools, its
  // step's paths and its worktree; no container image), none when no delegation of it runs.
  virtual std::optional<DelegatedAgentSettings> delegated_agent_settings(const Session& session,
                                                                         std::string_view agent_id);
  // The organisation id when that organisation exists in the project (its `org.json` is there).
  virtual std::optional<std::string> existing_org_id(const std::filesystem::path& root, std::string_view org) {
    return permissions::existing_org_id(root, org);
  }
  // Creates and stores the approval ticket of a call (its target taken from the arguments, the
  // confirmation text as its preview).
  virtual std::expected<ApprovalTicket, std::string> create_call_ticket(
      const std::filesystem::path& root, std::string_view org, std::string_view tool, const nlohmann::json& args,
      std::string_view preview, std::string_view session_id, std::string_view agent_id, std::string_view call_id);
  // The refusal when a ticket does not fit the call about to run (another action, other
  // arguments, rejected already); none when it fits.
  virtual std::optional<std::string> check_ticket_for_call(const ApprovalTicket& ticket, std::string_view tool,
                                                           const nlohmann::json& args) {
    return permissions::verify_ticket_for_call(ticket, tool, args);
  }
  // The ticket store of a project: the organisations (sorted), a ticket read and written.
  virtual std::vector<std::string> list_org_ids(const std::filesystem::path& project_root) {
    return permissions::list_project_org_dirs(project_root);
  }
  virtual std::expected<ApprovalTicket, std::string> read_approval_ticket(const std::filesystem::path& root,
                                                                          std::string_view org_id,
                                                                          std::string_view ticket_id) {
    return permissions::read_approval_ticket(root, org_id, ticket_id);
  }
  virtual std::expected<void, std::string> save_approval_ticket(const std::filesystem::path& root,
                                                                const ApprovalTicket& ticket) {
    return permissions::save_approval_ticket(root, ticket);
  }

  // The write-scope check of the paths the turn changed so far (the Drift Guard's findings and the
  // number of paths checked) against the project root, the task contract and the plan. None when
  // the session has no project root.
  virtual std::optional<DriftReport> check_turn_write_scope(Session& session);

  // Runs the phases of `config` in `project_root` for the turn that changed code, on the session's
  // thread; while a command runs, the poll takes the turn's commands, so a cancel sent meanwhile
  // sets `cancel` and ends it. Built in: the verify run (verify_loop/verify_phases.hpp).
  virtual VerifyRun run_verification_stages(Session& session, const std::filesystem::path& project_root,
                                            const verify_loop::VerifyConfig& config, const base::CancelFlag& cancel);

  // Whether the verification reflection is on with completion criteria in force. Built in: no.
  virtual bool verification_reflection_active(const Session&) { return false; }

  // Adopting a stored conversation.
  // The UI messages of the conversation's UI journal that its snapshot may lack. Built in: the
  // installed journal reader (install_ui_journal_reader), else none.
  virtual std::vector<chat::UiMessage> pending_ui_messages(const Session&, std::string_view conversation_id);
  // Makes the snapshot's agent the session's when it names a known agent profile (a custom agent
  // first, then a built-in) other than the session's, with the permission preset of its role.
  virtual void adopt_agent(Session& session, std::string_view agent_id);

  // Checkpoints.
  // The checkpoints of the session's workspace root, newest first. Built in: the checkpoint store
  // (checkpoint_session.cpp).
  virtual Result<std::vector<CheckpointRef>> list_checkpoints(const Session&);
  // Restores a checkpoint's conversation, plan and contract into the session; files are left as
  // they are. Built in: rollback_to_checkpoint of checkpoint_session.hpp.
  virtual Result<void> rollback_to_checkpoint(Session& session, std::string_view checkpoint_id);

  // Context relief.
  // Distils messages that a hard drop or a collapse removed into the memory store, on a detached
  // thread with copies of the configuration, the agent, the language and the messages; the
  // session never waits and nothing of it is touched. Built in:
  // memory::distill_compaction_to_memory on a new thread (one that cannot start is logged).
  virtual void start_compaction_distillation(const Session& session, std::vector<chat::ChatMessage> removed);
};

// The handler of session-control markers that the built-in handle_session_control_marker runs;
// installed once at start-up by the permission policy.
using SessionControlMarkerHandler =
    std::function<std::optional<MarkerAnswer>(Session&, std::string_view text, std::string_view name)>;
void install_session_control_marker_handler(SessionControlMarkerHandler handler);

// The remote tool trust's grant that the built-in `grant_remote_tool_uses` runs with the session
// (whose running remote turn names the chat), the tool and the uses; installed once at start-up by
// the remote channels (remote/tool_trust.hpp). Any thread.
using RemoteTrustGrant = std::function<void(Session&, std::string_view tool, std::uint32_t uses)>;
void install_remote_trust_grant(RemoteTrustGrant grant);

// The services of a session: its own, else the built-in ones.
SessionServices& services_of(const Session& session);

// The reader of a conversation's UI journal that the built-in `pending_ui_messages` asks; its
// owner installs it at program start. Any thread.
using UiJournalReader = std::function<std::vector<chat::UiMessage>(std::string_view conversation_id)>;
void install_ui_journal_reader(UiJournalReader reader);

}  // namespace zelt::session
