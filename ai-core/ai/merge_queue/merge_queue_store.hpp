// The stored merge queue of a program organisation, `merge_queue.json` in its folder (the record
// is agent_org/merge_queue.hpp's), with the sibling flock `merge_queue.json.lock` that every
// read-change-write of the queue holds, so two processes queuing or applying at once never lose
// each other's change. Also the work items the queue reads: those of the program and of its
// sub-teams. Any thread.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ai/agent_org/merge_queue.hpp"
#include "ai/agent_org/org_definition.hpp"
#include "ai/agent_org/work_item.hpp"
#include "base/file_lock.hpp"

namespace zelt::agent_org {

// How long a change of the queue waits for another process's.
inline constexpr std::chrono::milliseconds kMergeQueueLockWait{10000};

// `merge_queue.json` in the folder of organisation `org_id`, or the id check's text.
std::expected<std::filesystem::path, std::string> merge_queue_path(const std::filesystem::path& project_root,
                                                                   std::string_view org_id);

// The queue in insertion order; a missing, unreadable or invalid file (or an invalid id) is an
// empty queue, silently.
MergeQueue load_merge_queue(const std::filesystem::path& project_root, std::string_view org_id);

// Writes the whole queue, indented by two spaces, through a temporary file; the write's error.
std::expected<void, std::string> save_merge_queue(const std::filesystem::path& project_root, std::string_view org_id,
                                                  const MergeQueue& queue);

// The queue's lock, held while the returned object lives; hold it from the load to the save.
// "合并队列正被另一个进程修改（{path}，等待 {ms}ms）；请稍后重试", or the lock file's error.
std::expected<base::FileLock, std::string> lock_merge_queue(const std::filesystem::path& project_root,
                                                            std::string_view org_id,
                                                            std::chrono::milliseconds wait = kMergeQueueLockWait);

// The work items of `org` and then of each organisation its `teams` names; organisations that do
// not open or list are passed over.
std::vector<WorkItem> program_work_items(const std::filesystem::path& project_root, const OrgDefinition& org);

}  // namespace zelt::agent_org
