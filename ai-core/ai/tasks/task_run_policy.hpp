// The tool-approval policy of an unattended task run (a scheduled or triggered task, or a run
// started through the automation hook): which calls the run approves by itself, which it refuses
// and what it does with the rest. Stored tasks, new task specifications and hook run requests
// hold it under `run_policy`; task execution applies it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

// Which tool calls an unattended run approves by itself. With ReadOnly only read-only tools run;
// shell, mail and fetch tools stay refused unless allowlisted or `allow_all_tools` is set.
enum class TaskAutoApproveMode { ReadOnly, Configured, None, All };
constexpr auto record_words(record::of<TaskAutoApproveMode>) {
  return record::words<TaskAutoApproveMode>("TaskAutoApproveMode", "read_only", "configured", "none", "all");
}
// The mode as the task policy message names it: "ReadOnly", "Configured", "None" or "All" (the
// stored words stay lower case).
std::string auto_approve_mode_name(TaskAutoApproveMode mode);

enum class RemoteApprovalMode { Ask, Off };
constexpr auto record_words(record::of<RemoteApprovalMode>) {
  return record::words<RemoteApprovalMode>("RemoteApprovalMode", "ask", "off");
}

struct TaskRunPolicy {
  TaskAutoApproveMode auto_approve = TaskAutoApproveMode::ReadOnly;
  std::vector<std::string> tool_allowlist;  // usable beyond what `auto_approve` grants
  std::vector<std::string> tool_denylist;   // never used
  bool queue_high_risk = false;             // high-risk calls wait for approval
  bool allow_all_tools = false;             // every call approved, shell and writes included
  RemoteApprovalMode remote_approval = RemoteApprovalMode::Ask;
  std::uint32_t max_pending_approvals = 3;
  std::optional<std::string> approval_source;  // passed on to task execution with the policy
  bool worktree_isolation = true;
  bool operator==(const TaskRunPolicy&) const = default;
};
constexpr auto record_fields(record::of<TaskRunPolicy>) {
  using P = TaskRunPolicy;
  return record::describe<P>(
      "TaskRunPolicy", record::defaults, record::field("auto_approve", &P::auto_approve),
      record::field("tool_allowlist", &P::tool_allowlist), record::field("tool_denylist", &P::tool_denylist),
      record::field("queue_high_risk", &P::queue_high_risk), record::field("allow_all_tools", &P::allow_all_tools),
      record::field("remote_approval", &P::remote_approval),
      record::field("max_pending_approvals", &P::max_pending_approvals),
      record::field("approval_source", &P::approval_source, record::skip_if_none),
      record::field("worktree_isolation", &P::worktree_isolation));
}
ZELT_RECORD_CODEC_DECLARE(TaskRunPolicy);

// The policy of a task or task definition that has no `run_policy` at all: the table defaults,
// except that high-risk calls wait for approval. An object that leaves out `queue_high_risk`
// reads it as false; only the missing policy is this stricter one.
inline TaskRunPolicy default_task_run_policy() {
  TaskRunPolicy p;
  p.queue_high_risk = true;
  return p;
}

// An object is read by key, an array by position; any other value is refused with
// "invalid type: …, expected struct TaskRunPolicy".
Result<TaskRunPolicy> task_run_policy_from_value(const nlohmann::json& value);

// The field position (0-based, declaration order) a key names, or the number of fields for any
// other key. Exact, case-sensitive comparison of the whole key.
std::size_t task_run_policy_field_from_str(std::string_view key);

}  // namespace zelt::tasks
