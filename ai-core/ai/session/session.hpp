// The state one session owns: its own configuration, the current conversation, the agent it
// speaks as, its limits, usage ledger, plan and contract, the work-session state, what waits for
// the user and the shared parts other threads read. Built by `new_session` (new_session.hpp),
// moved into the driver thread and sent back when the driver ends; one thread owns it at a time
// and nothing else touches it meanwhile. Components that other parts of the system own are added
// by them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat/chat_message.hpp"
#include "ai/chat/ui_message.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/conversation/conversation_meta.hpp"
#include "ai/conversation/delegation_records.hpp"
#include "ai/permissions/permission_auto_mode.hpp"
#include "ai/permissions/permission_category.hpp"
#include "ai/permissions/permission_hook.hpp"
#include "ai/permissions/project_scope.hpp"
#include "ai/provider/ledgers/usage_ledger.hpp"
#include "ai/provider/routing/turn_routing.hpp"
#include "ai/session/access_cooldown.hpp"
#include "ai/session/context_state.hpp"
#include "ai/session/drift_guard.hpp"
#include "ai/session/delegation/delegation_record.hpp"
#include "ai/session/delegation/records.hpp"
#include "ai/session/delegation/running_members.hpp"
#include "ai/session/instruction_reminder.hpp"
#include "ai/session/reviewer.hpp"
#include "ai/session/turn_tracking.hpp"
#include "ai/session/conversation_buffers.hpp"
#include "ai/session/delegation/delegation_auth.hpp"
#include "ai/session/delegation/paused_delegation.hpp"
#include "ai/session/parked_call_state.hpp"
#include "ai/session/pending_confirm.hpp"
#include "task-governor/governor.hpp"
#include "ai/session/tool_exec/result_markers_state.hpp"
#include "ai/session/root_flap_breaker.hpp"
#include "ai/session/session_grants.hpp"
#include "ai/session/session_skill_state.hpp"
#include "ai/session/resume_record.hpp"
#include "ai/session/session_parts.hpp"
#include "ai/session/shared_flag.hpp"
#include "ai/session/steering_state.hpp"
#include "ai/session/tool_exec/call_repetition_state.hpp"
#include "ai/session/tool_exec/post_batch_state.hpp"
#include "ai/session/turn_request.hpp"
#include "base/cancel_flag.hpp"
#include "ai/session/work_session.hpp"
#include "ai/tasks/background_agents.hpp"
#include "ai/tasks/execution_plan.hpp"
#include "ai/tasks/task_board_handle.hpp"
#include "ai/tasks/task_contract.hpp"
#include "ai/tasks/task_run_policy.hpp"
#include "ai/tasks/workflow/workflow_dag.hpp"
#include "ai/verify_loop/verify_outcome.hpp"

namespace zelt::delegation {
class DelegationServices;
}

namespace zelt::session {

class SessionServices;
struct RemoteRuntime;

// The delegation code's queue of control actions; other threads take from it.
struct DelegationControlQueue {
  std::mutex mu;
  std::vector<DelegationControlEntry> entries;  // guarded by mu
};

// The step of a workflow that is open now.
struct OpenStep {
  std::string id;
  std::string title;
  std::string agent;
  std::string status;
};

// How often a failing tool is retried, how long the first back-off waits, and after how many
// failures in a row the session stops trying; floored at construction (see new_session).
struct ReflexionLimits {
  std::size_t max_retries = 1;
  std::uint64_t backoff_base_ms = 100;
  std::size_t max_consecutive_failures = 1;
  bool operator==(const ReflexionLimits&) const = default;
};

// A tool batch set aside: the assistant message that asked for it, its text, the calls that
// still wait and the call ids of the results already collected for it (tool_batch_close.hpp).
// `at` is where the assistant message stood in the history: its results follow that place, which
// tells them apart from an earlier round's results of a call with the same id.
struct StashedBatch {
  std::optional<chat::ChatMessage> assistant;
  std::size_t at = 0;
  std::string text;
  std::vector<PendingToolCall> pending;
  std::vector<std::string> result_call_ids;
};

// The tool batch running now: its label and when it started.
struct CurrentToolBatch {
  std::string label;
  std::chrono::steady_clock::time_point started;
};

// A file result cached in the memory store: the file, the store's id, the result's length in
// bytes and the round it was cached in.
struct CachedFileResult {
  std::string path;
  std::uint64_t memory_id = 0;
  std::uint64_t chars = 0;
  std::uint64_t round = 0;
  bool operator==(const CachedFileResult&) const = default;
};

// At most this many file results are remembered; the oldest goes first.
inline constexpr std::size_t kMaxCachedFileResults = 200;

// How a session of the remote session pool reaches the runtime it belongs to.
struct RemoteBinding {
  std::shared_ptr<RemoteRuntime> runtime;
  // Set for pooled sessions that must not replace `active_session.json`.
  bool active_session_file_off = false;
};

// Its constructors, move assignment and destructor are compiled once, in session.cpp and
// session_copy.cpp, with the compiler's own definitions: inline, they cost every file that built,
// moved or destroyed a session seconds of compile for its some two hundred members. Nothing
// assigns one session from a copy of another, so that assignment is not offered (it alone took
// thirteen seconds to compile).
struct Session {
  Session();
  Session(const Session&);
  Session(Session&&) noexcept;
  Session& operator=(const Session&) = delete;
  Session& operator=(Session&&) noexcept;
  ~Session();

  config::AiConfig config;
  std::string agent_id = "assistant";
  // Empty before the first conversation exists.
  std::string conversation_id;
  // Names the session for the work it leaves running (its background shells carry it); given by
  // new_session and kept for the session's life. Empty for a session built otherwise.
  std::string session_id;
  ConversationBuffers conversation;
  // The usage ledger of `usage.json`, as the session has it, and whether the session saves it
  // (session_usage.hpp): the sessions of the IDE channel do; the others count in memory only.
  provider::UsageBook usage;
  bool persist_usage = false;
  // The figures of the running (or last) turn, which TurnDone carries.
  TurnUsage turn_usage;
  ReflexionLimits reflexion_limits;
  std::size_t delegation_budget = 1;
  // The services delegation reaches (delegation_services.hpp; the built-in ones when absent).
  std::shared_ptr<delegation::DelegationServices> delegation_services;

  std::vector<PendingToolCall> pending_tool_calls;
  // Around the parked calls: running ids, records, tickets, rejection marks (tool_confirmation.hpp).
  ParkedCallState parked;
  std::set<std::string> decided_call_ids;
  std::vector<AppAction> app_actions;
  // The agents running delegated work, shared with the message pipeline (running_members.hpp).
  delegation::SharedRunningMembers running_members = delegation::new_running_members();
  // Set by the end of a delegation when no delegation is active any more (with a failure among
  // them); only the session driver clears them.
  bool delegation_results_ready = false;
  bool delegation_any_failed = false;
  bool delegation_follow_up = false;

  std::set<std::string> trusted_tools;
  // The project root under which `trusted_tools` were trusted (absent: none remembered, or
  // trusted with no project root; `trusted_root_known` tells the two apart).
  std::optional<std::string> trusted_root;
  bool trusted_root_known = false;
  // Tool categories ("Read", "Write") whose tools run without confirmation.
  std::set<std::string> trusted_categories;

  // Tools opened for the turn and for the session, and the grant requests waiting for the user
  // (session_grants.hpp).
  SessionToolGrants tool_grants;
  // Permission categories granted for this session only (never saved).
  permissions::SessionGrants permission_grants;

  // Declined permission requests, their cooldowns and the answers given without running a call
  // (access_cooldown.hpp).
  AccessDeclineState access_declines;

  std::shared_ptr<PendingConfirmSlot> pending_confirm_slot = std::make_shared<PendingConfirmSlot>();
  std::shared_ptr<DelegationControlQueue> delegation_control_queue = std::make_shared<DelegationControlQueue>();
  std::shared_ptr<RemoteRuntime> remote_runtime;
  std::optional<RemoteBinding> remote_binding;
  // The running turn's cancel flag; present only while a turn runs.
  SharedFlag turn_cancel;
  std::optional<std::string> tenant_binding;
  bool remote_source_present = false;
  // The source key of the running remote turn (a chat); empty while remote_source_present is false.
  std::string remote_source;

  // Plan and contract.
  std::optional<tasks::ExecutionPlan> execution_plan;
  std::optional<tasks::TaskContract> task_contract;
  // The plan waits for the user's approval.
  bool plan_pending = false;
  bool plan_approved = false;
  bool plan_mode = false;
  // Short facts noted for the model (planner conflicts and the like), each text once.
  std::vector<std::string> noted_facts;
  // The plan was left by an earlier turn rather than made for this one.
  bool plan_carried_over = false;
  bool has_plan_record = false;
  // The task board: shared with the threads that update it; not persistent (task_board_handle.hpp).
  tasks::BackgroundTaskBoard task_board = tasks::new_background_task_board();
  // The background agents working for the session, shared with their threads (background_agents.hpp).
  std::shared_ptr<tasks::DelegationRegistry> delegation_registry = std::make_shared<tasks::DelegationRegistry>();
  // The running delegations by key (delegation/records.hpp); only the session's thread uses it.
  delegation::ActiveDelegationTable active_delegations;
  // The current topic's paused delegations by key, at most one per delegate agent
  // (delegation/paused_delegation.hpp).
  delegation::PausedDelegationTable paused_delegations;
  // The last completed delegations, by which a later delegation of the same work is refused
  // (delegation/delegation_record.hpp).
  std::vector<delegation::CompletedDelegation> completed_delegations;

  // Set by scheduled task runs.
  std::optional<nlohmann::json> scheduled_context;
  // The task governor's count of the interactive turn this session runs, while it runs (shared,
  // so a session stays copyable; finish_interactive_turn counts it out once, whoever holds it).
  std::shared_ptr<governor::InteractiveTurnGuard> interactive_turn;
  std::optional<std::string> task_prompt;
  // The scheduled run the session works for: the task's id, its run policy (the tool calls the
  // policy does not approve wait for the run to settle them), the task's work log, how many
  // approval requests the run pushed to a chat, and whether the run mailed the digest itself.
  std::optional<std::string> task_id;
  std::optional<tasks::TaskRunPolicy> task_run_policy;
  std::optional<std::filesystem::path> worklog_path;
  std::uint32_t approval_requests_pushed = 0;
  bool digest_emailed = false;

  std::optional<std::string> org_id;
  std::optional<std::string> team_id;
  std::optional<std::string> current_org;
  // The user's consent to delegation, with the project root it was given for (delegation_auth.hpp;
  // asked and recognised by authorization.hpp).
  delegation::DelegationAuth delegation_auth;

  // The turn journal's ids and counters.
  std::string turn_id;
  std::uint64_t journal_seq = 0;
  std::uint64_t turn_seq = 0;
  bool turn_active = false;
  // The last turn, while it waits for the user's answer to its calls (resume_record.hpp).
  std::optional<ParkedTurn> parked_turn;
  // The conversation's turn count for which the last turn-end checkpoint was queued.
  std::uint64_t last_auto_checkpoint_turn = 0;

  // The work-session state (work_session.hpp), kept as fields of the session.
  WorkPhase work_phase = WorkPhase::None;
  std::optional<WorkSessionPin> work_pin;
  std::optional<std::int64_t> detour_started_at;
  std::uint32_t detour_turn_count = 0;
  std::optional<tasks::WorkflowDag> active_workflow_dag;
  std::vector<PendingDelegationDelivery> pending_delegation_deliveries;

  StashedBatch stashed_batch;
  // A new instruction the user gave while calls waited for confirmation, which dropped them
  // (busy_message.hpp); whoever continues the turn takes it and runs it through the inbound
  // pipeline. Empty when none waits.
  std::string queued_user_message;
  std::vector<std::string> post_turn_notes;
  std::optional<std::string> tool_result_marker;
  std::uint64_t session_counter = 0;
  // Steering for the running turn in a process without the durable inbox (busy_steering.hpp), at
  // most kSteeringQueueLimit texts, oldest first, and beside each whether it was also mirrored
  // into the inbox.
  std::vector<std::string> steering_queue;
  std::vector<bool> steering_mirrored;
  // The steering the running delegations read, shared with them.
  std::shared_ptr<DelegationSteeringMailbox> delegation_steering = std::make_shared<DelegationSteeringMailbox>();
  // The user's current request.
  CurrentRequest current_request;
  std::optional<OpenStep> open_step;
  // The folder the session works in, as the IDE's state synchronisation last chose it.
  std::optional<std::string> workspace_root;
  // The IDE's application state and open document of the running turn.
  IdeTurnInputs ide_turn;
  bool session_flag = false;
  // Built by open_ide_session / served by the remote session pool.
  bool ide_session = false;
  bool remote_session = false;
  // What the session reaches of the rest of the system; the built-in services when empty.
  std::shared_ptr<SessionServices> services;
  // The conversations the session can switch to, as the conversation index last gave them.
  std::vector<conversation::ConversationMeta> conversations;
  // The current topic's finished delegation attempts, oldest first; saved with the topic.
  std::vector<conversation::DelegationRecord> delegations;
  // The driver's output callbacks (attach_session_sinks): the live state's active tool, the
  // command poll between steps of a turn, and the sink that shows a slow tool's watchdog question
  // (an empty prompt retracts the question of its id). Any may be absent.
  std::function<void(std::variant<ActiveTool, std::uint64_t>)> active_tool_sink;
  std::function<void()> command_poll_sink;
  std::function<void(const PendingConfirm&)> watchdog_prompt_sink;
  // The chat a remote session answers in: sends a text under a label. Absent for local sessions.
  std::function<void(std::string_view text, std::string_view label)> remote_sink;
  // Keeps front ends that push different project roots in turn from flipping the session.
  RootFlapBreaker root_flap_breaker;
  // The session's skill registry and its active skills (session_skills.hpp).
  SessionSkillState skills;

  // Tool batches: the one running now (cleared at its end) and how deeply batches nest.
  std::optional<CurrentToolBatch> current_tool_batch;
  std::uint64_t tool_batch_depth = 0;
  // Set when a batch ran in this turn.
  bool tools_ran = false;
  // System hints for the next model round, filled while a batch runs. The batch's IDE actions
  // go to `app_actions`.
  std::vector<std::string> pending_system_notes;
  // File results cached in the memory store, oldest first, at most kMaxCachedFileResults.
  std::vector<CachedFileResult> cached_file_results;
  // SHA-256 digests of tool results seen, and how many new ones there were (stops at its maximum).
  std::set<std::string> seen_result_digests;
  std::uint64_t novel_result_count = 0;
  // The model reply the response loop is at, counted per reply.
  std::uint64_t round_counter = 0;
  // External actions completed in the turn, and whether a scheduled run's e-mail went out.
  std::uint64_t completed_external_actions = 0;
  bool email_sent = false;

  // Recent batch and call signatures for the refusal of repeated calls (call_repetition.hpp).
  CallRepetitionState call_repetition;
  // What a batch leaves for after it (post_batch.hpp).
  PostBatchState post_batch;
  // The question asked through a tool and the one still open (result_markers.hpp).
  ResultMarkerState result_markers;

  // The response step's round counter, journalled as `round`.
  std::uint64_t tool_round = 0;
  // The unfinished turn `/resume` prepared, until its first resumed turn ends (resume.hpp).
  std::optional<ResumeRecord> resume_record;
  // The turn tail (turn_tail.hpp): the next record's number and the lengths of the API history
  // and of the UI list when the tail was last brought up to date.
  std::uint64_t tail_next_seq = 0;
  std::uint64_t tail_api_written = 0;
  std::uint64_t tail_ui_written = 0;

  // The model step (model_step.hpp, reply_usage.hpp).
  // The routing of the turns: the routed profile, the pin, the effort.
  provider::TurnRoutingState routing;
  // The system prompt of the last request.
  std::string last_system_prompt;
  // The text of the user message the turn answers.
  std::optional<std::string> current_user_text;
  // A notice for the user, shown before the next request; a new one replaces an unread one.
  std::optional<std::string> pending_notice;
  // The API profile that served the last reply.
  std::optional<std::string> last_profile_id;
  std::optional<std::string> last_profile_name;
  provider::TokenUsage last_reply_usage;
  double last_reply_cost_usd = 0.0;
  std::string last_finish_reason;
  // Model replies completed in this session.
  std::uint64_t model_reply_count = 0;

  // The turn loop (turn_loop.hpp).
  // The sink and cancel flag of the running turn; empty between turns.
  std::shared_ptr<const TurnSink> event_sink;
  base::CancelFlag event_cancel;
  // The permission scope of the project the session works in and its automatic mode.
  permissions::ProjectPermissionScope project_permissions = permissions::default_project_permissions();
  permissions::PermissionAutoMode project_auto_mode = permissions::PermissionAutoMode::Off;
  // The session's own Permission Auto mode; while set it takes precedence over the project's.
  std::optional<permissions::PermissionAutoMode> own_auto_mode;
  // Who the session acts for, when it runs for a tenant (permissions/permission_hook.hpp).
  std::optional<permissions::TenantScope> tenant_scope;
  // SHA-256 of the task-board notice at the last automatic continuation.
  std::optional<std::string> board_notice_digest;
  // The keys of the calls completed in this message; a continuation keeps only those that must
  // not run twice.
  std::vector<std::string> completed_call_keys;

  // What the model is told each time: the runtime-context cache and inputs, the turn intent and
  // the tool-failure reflexion record (context_state.hpp).
  ContextState context_state;
  // Checks on what a turn did: the account of its tool effects (turn_tracking.hpp) and the
  // reviewer's and verification's state (reviewer.hpp).
  TurnTracking turn_tracking;
  ReviewerState reviewer;
  // The verification of the current user turn, and the verification files a tool of this session
  // wrote (the phases then no longer run; verify_stop.hpp).
  verify_loop::VerifyTurnState verify_turn;
  std::vector<std::string> written_verification_files;
  DriftGuardState drift_guard;
  // The instruction-file freshness reminder (instruction_reminder.hpp).
  InstructionReminderState instruction_reminder;

  // The current topic's lists for writing (copied first when a reader still shares them).
  History& mutable_history() { return writable(conversation.api_messages); }
  UiHistory& mutable_ui_messages() { return writable(conversation.ui_messages); }
  const History& history() const { return *conversation.api_messages; }
  const UiHistory& ui_messages() const { return *conversation.ui_messages; }
  bool in_english() const { return config.prompt_language == config::PromptLanguage::En; }
};

}  // namespace zelt::session
