// The records every part of the delegation code shares: the live state of one running delegation
// (`ActiveDelegation`), how an attempt ends (`DelegationEnd`), the work a round hands to one
// sub-agent's request thread and what comes back, the control block that stops a sub-agent, the
// progress updates of a delegation's task-board entry, the per-thread hook through which the
// session driver serves commands while a round waits, and the default round limit.
//
// Everything here is owned by the session's driver thread, except the control block (shared by
// reference counting with the request threads and the registry; its stop flag is atomic) and the
// round hook (one slot per thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "ai/chat/chat_message.hpp"
#include "ai/chat/ui_message.hpp"
#include "ai/config/agent_task_settings.hpp"
#include "ai/provider/call_model.hpp"
#include "ai/session/conversation_buffers.hpp"
#include "ai/session/session_parts.hpp"
#include "ai/tasks/background_agents.hpp"

namespace zelt::delegation {

// The control block: its stop flag asks the sub-agent to stop. Made anew on registration, on
// loading a paused scene and on resume; lives as long as any holder.
using ControlBlock = tasks::DelegationControlBlock;
using SharedControlBlock = tasks::SharedControlBlock;
SharedControlBlock new_control_block();
// Sets the stop flag; gives whether it was already set.
bool request_stop(ControlBlock& block);
bool stop_requested(const ControlBlock& block);

// How one attempt of a delegation ended, in this order.
enum class DelegationEnd : std::uint8_t {
  Completed,        // the sub-agent's final answer
  Failed,           // a failed round, an empty reply, a task not done, exhausted guards, the loop limit
  Aborted,          // the user stopped this delegation (interrupt during a round, terminate)
  CancelledAll,     // the user interrupted the delegations
  StoppedByLimit,   // a tool budget or round limit, or an unfinished final answer (resumable)
  PausedByContext,  // a context checkpoint near the window limit (resumable)
  PausedByUser,     // the user's pause request (resumable)
};

// The word stored as `stop_reason`: "completed", "failed", "aborted", "cancelled", "limit",
// "context", "user_pause".
std::string_view stop_reason(DelegationEnd end);
// The end whose `stop_reason` is `word` (exact), if any.
std::optional<DelegationEnd> delegation_end_from_stop_reason(std::string_view word);
// The icon of texts: ✅ for Completed, ❌ for Failed, Aborted and CancelledAll, ⏸ for the three
// resumable ends.
std::string_view end_icon(DelegationEnd end);
// The variant's name ("Completed", "StoppedByLimit", ...), as logs show it.
std::string_view end_name(DelegationEnd end);
// StoppedByLimit, PausedByContext and PausedByUser.
bool is_resumable(DelegationEnd end);

// The no-progress detector's state of one delegation; never saved, so a resumed delegation
// starts with an empty one.
struct ProgressTracker {
  std::set<std::string> seen_result_digests;  // SHA-256 hex of the tool results seen
  std::map<std::string, std::uint64_t> seen_targets;
  std::uint64_t new_info_count = 0;  // saturating
  std::uint64_t new_info_snapshot = 0;
  std::uint64_t stagnant_rounds = 0;  // consecutive rounds without progress, saturating
  std::uint64_t repeat_rounds = 0;  // saturating
  bool warned = false;
  bool operator==(const ProgressTracker&) const = default;
};

// The most fingerprints of earlier calls a delegation remembers; the oldest goes first.
inline constexpr std::size_t kMaxRecentFingerprints = 64;

// The in-memory state of one running delegation, kept in the session's active-delegation table
// under its key. A paused one is stored member by member under the same names; the progress
// tracker, the reconnaissance budget, the user-message flag and the control block are not. Its
// constructors, assignments and destructor are compiled once, in records.cpp.
struct ActiveDelegation {
  ActiveDelegation();
  ActiveDelegation(const ActiveDelegation&);
  ActiveDelegation(ActiveDelegation&&) noexcept;
  ActiveDelegation& operator=(const ActiveDelegation&);
  ActiveDelegation& operator=(ActiveDelegation&&) noexcept;
  ~ActiveDelegation();

  std::string agent_id;
  std::string map_key;  // the record's own copy of its table key
  std::string agent_name;
  std::string task;
  // The sub-agent's conversation; written through session::writable (copied while shared).
  std::shared_ptr<const session::History> api_messages = std::make_shared<session::History>();
  session::UiHistory ui_messages;
  std::string rolling_summary;
  std::uint64_t turn_count = 0;
  // Fingerprints of the calls made: distinct, at most kMaxRecentFingerprints, oldest first.
  std::vector<std::string> recent_fingerprints;
  std::optional<std::string> work_item_id;
  std::optional<std::string> last_api_id;
  std::optional<std::string> last_model;
  std::optional<std::string> org_role;
  // The tools the role allows; none means no role restriction.
  std::optional<std::vector<std::string>> role_tools;
  std::optional<std::string> org_id;
  ProgressTracker progress;
  SharedControlBlock control = new_control_block();
  std::uint64_t tool_rounds = 0;
  std::uint64_t max_tool_rounds = 0;  // 0: the default limit
  std::uint64_t max_tool_calls = 0;
  std::uint64_t total_tool_calls = 0;
  std::uint64_t read_only_calls = 0;
  std::uint64_t recon_budget = 0;  // read-only calls before the phase reminder; 0: none
  std::uint64_t calls_at_resume_start = 0;
  bool phase_guard_sent = false;
  bool user_message_forwarded = false;
  // A model reply reached the sub-agent in this attempt.
  bool answered = false;
  std::uint8_t max_context_pct = 0;  // 0: 90
  std::optional<std::string> output_schema;
  std::optional<std::string> parent_tool_call_id;
  bool worktree = false;
  std::optional<std::filesystem::path> worktree_path;
  std::vector<std::string> plan_paths;
  std::uint8_t resume_count = 0;

  // The message list for writing (copied first when a round thread still holds it).
  session::History& mutable_messages() { return session::writable(api_messages); }
  const session::History& messages() const { return *api_messages; }
};

// The session's active delegations by key.
using ActiveDelegationTable = std::unordered_map<std::string, ActiveDelegation>;

// Remembers `fingerprint` once, dropping the oldest past kMaxRecentFingerprints.
void remember_fingerprint(ActiveDelegation& delegation, std::string_view fingerprint);

// The round limit when a delegation sets none: 32 for the default setting of 8, 3 below 4, else
// the setting itself.
std::uint64_t default_round_limit(std::uint64_t max_tool_rounds);
std::uint64_t default_round_limit(const config::AgentTaskSettings& settings);
// The delegation's own limit when it has one, else the default.
std::uint64_t round_limit(const ActiveDelegation& delegation, const config::AgentTaskSettings& settings);

// What one sub-agent's request thread gets for a round.
struct RoundItem {
  std::string key;
  std::string agent_id;
  std::string system_prompt;  // carries the delegation guard section; empty when stopped
  std::shared_ptr<const session::History> messages = std::make_shared<session::History>();
  std::optional<std::vector<std::string>> allowed_tools;  // when the role restricts them
  std::optional<std::string> model;
  SharedControlBlock control;
};

// A model reply of a round.
struct RoundModelReply {
  std::optional<std::string> text;
  std::vector<chat::ToolCall> tool_calls;
  std::optional<std::string> reasoning;
  provider::TokenUsage usage;
  std::string api_id;  // the API profile that answered
};

// What a request thread sends back: the key and the reply, or the error text.
struct RoundReply {
  std::string key;
  std::variant<RoundModelReply, std::string> outcome;
  bool failed() const { return std::holds_alternative<std::string>(outcome); }
};

// Progress updates of a delegation's task-board entry.
namespace board_update {
struct Thinking {
  std::optional<std::string> text;
};
struct Tool {
  std::string name;
  std::optional<std::string> detail;
};
struct AwaitingApproval {
  std::uint64_t count = 0;
};
struct Done {
  std::string text;
};
struct Failed {
  std::string text;
};
}  // namespace board_update
using DelegationBoardUpdate = std::variant<board_update::Thinking, board_update::Tool, board_update::AwaitingApproval,
                                           board_update::Done, board_update::Failed>;

// The registry phase of an update: Thinking, Tool (its name), Confirm (the count), Done, Fail.
tasks::BackgroundAgentPhase registry_phase(const DelegationBoardUpdate& update);

// The delegation code's registry writes (the registry itself: background_agents.hpp). The
// update's phase and the round go into the key's entry, `line` into its recent lines.
void set_delegation_registry_state(tasks::DelegationRegistry& registry, std::string_view key,
                                   const DelegationBoardUpdate& update, std::uint64_t round,
                                   std::optional<std::string_view> line = std::nullopt);
// Finishes the key's entry as done with "✅ 完成: {text}" / as failed with "❌ 失败: {text}".
void mark_delegation_completed(tasks::DelegationRegistry& registry, std::string_view key, std::string_view text);
void mark_delegation_failed(tasks::DelegationRegistry& registry, std::string_view key, std::string_view text);

// A tool call waiting for the user: the session's one list of parked calls, whose entries carry
// the delegation key for calls of sub-agents and the edit precheck for edits.
using PendingDelegatedCall = session::PendingToolCall;

// The callback a round calls every 100 ms while it waits for its sub-agents, with their
// control blocks.
using RoundCommandCallback = std::function<void(std::span<const SharedControlBlock>)>;

// The calling thread's round hook: fills it for the object's lifetime and empties it at the end,
// also when the turn unwinds. Only the thread that filled it sees it.
class RoundCommandHook {
 public:
  explicit RoundCommandHook(RoundCommandCallback callback);
  ~RoundCommandHook();
  RoundCommandHook(const RoundCommandHook&) = delete;
  RoundCommandHook& operator=(const RoundCommandHook&) = delete;

 private:
  RoundCommandCallback previous_;
};

// Calls the calling thread's hook when there is one; gives whether there was.
bool run_round_command_hook(std::span<const SharedControlBlock> waiting);
// Whether the calling thread has a hook.
bool has_round_command_hook();

}  // namespace zelt::delegation
