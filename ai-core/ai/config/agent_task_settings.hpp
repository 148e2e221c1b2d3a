// The task section of the configuration, `task`: how an agent's turns run (tool rounds and calls,
// tool time-outs, steering), skills, the durable inbox, delegation and reflexion, planning, the
// concurrency of workflows and scheduled tasks, hooks and MCP servers, the behaviour on remote
// channels, per-agent capabilities and model routing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "ai/config/agent_capability.hpp"
#include "ai/config/completion_criteria.hpp"
#include "ai/config/delegation_settings.hpp"
#include "ai/config/durable_inbox_mode.hpp"
#include "ai/config/hook_settings.hpp"
#include "ai/config/intent_classifier_settings.hpp"
#include "ai/config/mcp_settings.hpp"
#include "ai/config/merge_conflict_resolver_settings.hpp"
#include "ai/config/model_routing_settings.hpp"
#include "ai/config/non_shell_container_mode.hpp"
#include "ai/config/terminal_backend_settings.hpp"
#include "ai/config/tool_tier.hpp"
#include "base/record/record.hpp"

namespace zelt::config {

enum class TaskProfile { Standard, LongRunning };

constexpr auto record_words(record::of<TaskProfile>) {
  return record::words<TaskProfile>("TaskProfile", "standard", "long_running");
}

enum class SkillsCatalogMode { Full, Summary, RootOnly };

constexpr auto record_words(record::of<SkillsCatalogMode>) {
  return record::words<SkillsCatalogMode>("SkillsCatalogMode", "full", "summary", "root_only");
}

// Windowing of long file reads: the head and the tail of the file, or none.
enum class ReadFileWindowMode { HeadTail, Off };

constexpr auto record_words(record::of<ReadFileWindowMode>) {
  return record::words<ReadFileWindowMode>("ReadFileWindowMode", "head_tail", "off");
}

enum class RepoMapMode { Off, Auto };

constexpr auto record_words(record::of<RepoMapMode>) {
  return record::words<RepoMapMode>("RepoMapMode", "off", "auto");
}

// In `explore`, tools are blocked until a plan exists and is approved.
enum class PlanMode { Auto, Explore, Execute };

constexpr auto record_words(record::of<PlanMode>) {
  return record::words<PlanMode>("PlanMode", "auto", "explore", "execute");
}

// How attachments that arrive on remote channels are handled.
enum class RemoteAttachMode { Auto, AlwaysConvert, Direct };

constexpr auto record_words(record::of<RemoteAttachMode>) {
  return record::words<RemoteAttachMode>("RemoteAttachMode", "auto", "always_convert", "direct");
}

// Per agent id, what that agent may use. Written in key order; nothing may rely on the order.
using AgentCapabilityMap = std::map<std::string, AgentCapability>;

// The member initialisers are the record default: the section that a configuration without a
// `task` key holds (default_agent_task_settings()). A present object or array gives every missing
// key the same value except two: `force_plan_on_complex` reads true and
// `force_delegation_on_complex` false, so `{}` and a missing `task` differ in exactly these. The
// defaults do not depend on `profile`. A missing nested record takes that record's own record
// default (so `terminal` has the image "ubuntu:22.04" and `mcp` the preset server); a present one
// is read by its own key rules. No key is optional: null is refused everywhere. Every key is
// written, `durable_inbox_mode` always as "on", and `agent_capabilities` only when it holds an
// agent.
struct AgentTaskSettings {
  TaskProfile profile = TaskProfile::Standard;
  std::size_t max_tool_rounds = 8;
  std::size_t max_tool_calls_per_turn = 12;
  // After this long a running tool call is reported as one the user may abort.
  std::uint64_t tool_soft_timeout_secs = 120;
  // After this long the wait for a tool call is given up.
  std::uint64_t tool_hard_timeout_secs = 600;
  // Messages sent while a task runs steer the running turn.
  bool steering_enabled = true;
  bool skills_lazy_load = true;
  SkillsCatalogMode skills_catalog_mode = SkillsCatalogMode::Full;
  bool skills_auto_suggest = true;
  std::size_t skills_auto_load_max = 2;
  bool dynamic_tools = true;
  ReadFileWindowMode read_file_window = ReadFileWindowMode::HeadTail;
  RepoMapMode repo_map = RepoMapMode::Off;
  DurableInboxMode durable_inbox_mode = DurableInboxMode::On;
  std::size_t inbox_max_pending = 100;
  std::size_t inbox_max_per_source = 32;
  // How long a claimed inbox entry stays leased.
  std::uint64_t inbox_lease_secs = 60;
  // Entries older than this are dropped when the inbox is compacted.
  std::uint64_t inbox_retention_days = 7;
  // A pending steering message expires after this.
  std::uint64_t inbox_steer_ttl_mins = 15;
  DelegationSettings delegation;
  TerminalBackendSettings terminal = default_terminal_backend_settings();
  // Read-only tools run without confirmation.
  bool auto_trust_read_tools = true;
  bool auto_trust_developer_write = true;
  // Complex tasks must begin with a plan (true for a present section without the key).
  bool force_plan_on_complex = false;
  // Complex tasks are delegated (false for a present section without the key).
  bool force_delegation_on_complex = true;
  bool verification_reflexion = true;
  bool parallel_delegation = true;
  std::size_t reflexion_max_retries = 3;
  std::uint64_t reflexion_backoff_base_ms = 1000;
  // Reflexion stops after this many failures in a row.
  std::size_t reflexion_max_consecutive_failures = 3;
  // Delegated agents get write tools.
  bool delegation_auto_write_tools = true;
  IntentClassifierSettings intent_classifier;
  PlanMode plan_mode = PlanMode::Auto;
  bool require_plan_approval = false;
  CompletionCriteria completion_criteria;
  bool batch_confirm_writes = true;
  // Delegated work runs in its own worktree.
  bool delegation_worktree = true;
  bool workflow_dag_enabled = true;
  std::size_t workflow_max_parallel = 3;
  std::size_t scheduled_max_parallel = 2;
  // Slots held back while the user works interactively.
  std::size_t scheduled_interactive_reserved_slots = 1;
  // Concurrent background provider requests.
  std::size_t provider_max_concurrent = 4;
  // Ageing window of low-priority tasks; 0 turns ageing off.
  std::uint64_t scheduler_aging_secs = 300;
  // Concurrent background requests to a local model provider; 0 means automatic.
  std::size_t local_provider_max_concurrent = 0;
  bool workflow_auto_advance = true;
  HookSettings hooks;
  McpSettings mcp;
  bool agent_teams_enabled = false;
  bool group_digest_enabled = false;
  // Write tools may write only inside the active work roots.
  bool file_sandbox = true;
  MergeConflictResolverSettings merge_conflict_resolver;
  AgentCapabilityMap agent_capabilities;
  bool session_trace = false;
  // Samples for calibrating the token estimate go to "token_calibration.jsonl".
  bool token_calibration = false;
  std::uint64_t remote_confirm_timeout_secs = 0;
  RemoteAttachMode remote_attach_mode = RemoteAttachMode::Auto;
  // Approvals after which a tool is trusted on a remote channel.
  std::uint32_t remote_tool_trust_after_approvals = 0;
  NonShellContainerMode non_shell_container = NonShellContainerMode::Auto;
  // The highest tool tier offered on remote channels.
  ToolTier remote_max_tier = ToolTier::Core;
  std::size_t max_auto_continue = 3;
  // Pause after the user rejects a tool call.
  bool pause_after_tool_reject = true;
  bool confirm_smart_interrupt = true;
  // A detour opens a new topic.
  bool auto_new_topic_on_detour = true;
  bool reply_context_fingerprint = true;
  ModelRoutingSettings model_routing;

  bool operator==(const AgentTaskSettings&) const = default;
};

constexpr auto record_fields(record::of<AgentTaskSettings>) {
  using R = AgentTaskSettings;
  using record::field;
  using record::usize;
  return record::describe<R>(
      "AgentTaskSettings", record::defaults, field("profile", &R::profile),
      field("max_tool_rounds", &R::max_tool_rounds, usize),
      field("max_tool_calls_per_turn", &R::max_tool_calls_per_turn, usize),
      field("tool_soft_timeout_secs", &R::tool_soft_timeout_secs),
      field("tool_hard_timeout_secs", &R::tool_hard_timeout_secs),
      field("steering_enabled", &R::steering_enabled), field("skills_lazy_load", &R::skills_lazy_load),
      field("skills_catalog_mode", &R::skills_catalog_mode), field("skills_auto_suggest", &R::skills_auto_suggest),
      field("skills_auto_load_max", &R::skills_auto_load_max, usize), field("dynamic_tools", &R::dynamic_tools),
      field("read_file_window", &R::read_file_window), field("repo_map", &R::repo_map),
      field("durable_inbox_mode", &R::durable_inbox_mode),
      field("inbox_max_pending", &R::inbox_max_pending, usize),
      field("inbox_max_per_source", &R::inbox_max_per_source, usize),
      field("inbox_lease_secs", &R::inbox_lease_secs), field("inbox_retention_days", &R::inbox_retention_days),
      field("inbox_steer_ttl_mins", &R::inbox_steer_ttl_mins), field("delegation", &R::delegation),
      field("terminal", &R::terminal), field("auto_trust_read_tools", &R::auto_trust_read_tools),
      field("auto_trust_developer_write", &R::auto_trust_developer_write),
      field("force_plan_on_complex", &R::force_plan_on_complex, record::default_with([] { return true; })),
      field("force_delegation_on_complex", &R::force_delegation_on_complex,
            record::default_with([] { return false; })),
      field("verification_reflexion", &R::verification_reflexion),
      field("parallel_delegation", &R::parallel_delegation),
      field("reflexion_max_retries", &R::reflexion_max_retries, usize),
      field("reflexion_backoff_base_ms", &R::reflexion_backoff_base_ms),
      field("reflexion_max_consecutive_failures", &R::reflexion_max_consecutive_failures, usize),
      field("delegation_auto_write_tools", &R::delegation_auto_write_tools),
      field("intent_classifier", &R::intent_classifier), field("plan_mode", &R::plan_mode),
      field("require_plan_approval", &R::require_plan_approval),
      field("completion_criteria", &R::completion_criteria),
      field("batch_confirm_writes", &R::batch_confirm_writes),
      field("delegation_worktree", &R::delegation_worktree),
      field("workflow_dag_enabled", &R::workflow_dag_enabled),
      field("workflow_max_parallel", &R::workflow_max_parallel, usize),
      field("scheduled_max_parallel", &R::scheduled_max_parallel, usize),
      field("scheduled_interactive_reserved_slots", &R::scheduled_interactive_reserved_slots, usize),
      field("provider_max_concurrent", &R::provider_max_concurrent, usize),
      field("scheduler_aging_secs", &R::scheduler_aging_secs),
      field("local_provider_max_concurrent", &R::local_provider_max_concurrent, usize),
      field("workflow_auto_advance", &R::workflow_auto_advance), field("hooks", &R::hooks), field("mcp", &R::mcp),
      field("agent_teams_enabled", &R::agent_teams_enabled), field("group_digest_enabled", &R::group_digest_enabled),
      field("file_sandbox", &R::file_sandbox), field("merge_conflict_resolver", &R::merge_conflict_resolver),
      field("agent_capabilities", &R::agent_capabilities, record::skip_if_empty),
      field("session_trace", &R::session_trace), field("token_calibration", &R::token_calibration),
      field("remote_confirm_timeout_secs", &R::remote_confirm_timeout_secs),
      field("remote_attach_mode", &R::remote_attach_mode),
      field("remote_tool_trust_after_approvals", &R::remote_tool_trust_after_approvals),
      field("non_shell_container", &R::non_shell_container), field("remote_max_tier", &R::remote_max_tier),
      field("max_auto_continue", &R::max_auto_continue, usize),
      field("pause_after_tool_reject", &R::pause_after_tool_reject),
      field("confirm_smart_interrupt", &R::confirm_smart_interrupt),
      field("auto_new_topic_on_detour", &R::auto_new_topic_on_detour),
      field("reply_context_fingerprint", &R::reply_context_fingerprint), field("model_routing", &R::model_routing));
}
ZELT_RECORD_CODEC_DECLARE(AgentTaskSettings);

// The record default, built new: the section of a configuration without `task`, and of the
// default configuration.
inline AgentTaskSettings default_agent_task_settings() { return AgentTaskSettings{}; }

}  // namespace zelt::config
