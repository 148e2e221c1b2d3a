// Putting a member's finished work into a program's merge queue, and the order in which the
// pending requests should be merged. The delegation round queues; the organisation tool lists.
// Any thread; each change of the queue holds its lock (merge_queue_store.hpp).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ai/agent_org/merge_queue.hpp"

namespace zelt::agent_org {

// Queues the work of agent `agent_id` of team `team_id` (may be blank) on `task` (cut to its first
// 200 characters) in program `org_ref` (blank: the project's first organisation). A pending entry
// of the same agent, team and cut task is returned as it is; otherwise a new pending entry with id
// "merge-{local %Y%m%d-%H%M%S}-{6 hexadecimal digits}", its worktree key
// (worktree::worktree_branch_name of team and agent) and, with a work item id (trimmed; blank:
// none), the `produces` and `consumes` of that item among the program's and its sub-teams' items.
// Refusals: resolve_current_org's texts, "`{org_ref}` 不是 program", the lock's and the write's.
std::expected<MergeQueueEntry, std::string> enqueue_merge_request(const std::filesystem::path& project_root,
                                                                  std::string_view org_ref, std::string_view agent_id,
                                                                  std::string_view team_id, std::string_view task,
                                                                  const std::optional<std::string>& work_item_id);

// The whole queue in merge order: pending entries first; among them by the place of their work
// item in the dependency order of the pending entries' work items (the smallest id in byte order
// among those whose dependencies are placed; items of a cycle, and entries without a work item,
// after the placed ones); then by `created_at`. An organisation that does not open counts as
// having no work items.
MergeQueue list_merge_queue(const std::filesystem::path& project_root, std::string_view org_ref);

}  // namespace zelt::agent_org
