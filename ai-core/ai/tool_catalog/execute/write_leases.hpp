// The serialisation of file writers: a lease on the active work root and one on the file for the
// whole of a write, taken through the workspace lease service, and the pre-emption of one
// background task run when an interactive writer timed out. The process-wide set of pre-empted
// runs keeps a run from being pre-empted twice while it is still winding down.
//
// Thread-safety: any thread; the pre-empted set is behind its own mutex.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ai/tool_catalog/execute/dispatch_services.hpp"

namespace zelt::tools {

// Both leases of one write; dropping it releases them.
struct WriteLeases {
  WorkspaceLockHold work_root;
  WorkspaceLockHold file;
};

// Takes the work root's lease (only when a root is given and its key differs from the file's),
// then the file's, each waiting up to `timeout`; nothing on time-out, with the root's lease
// already let go. Without a lease service there is nothing to wait for and nothing is held.
std::optional<WriteLeases> acquire_write_leases(const std::optional<std::filesystem::path>& work_root,
                                                const std::filesystem::path& file, std::chrono::seconds timeout,
                                                bool interactive);

// Pre-empts one running background task run for an interactive writer that timed out: the first
// pre-emptible run of low, then normal priority that is not pre-empted yet is added to the set and
// cancelled at its next safe point. Its id, or nothing when there was none.
std::optional<std::string> acquire_interactive_write_lock();

// Takes a finished run out of the pre-empted set (the task runner calls it when it records the
// run as finished); true when it was there.
bool forget_preempted_task_run(std::string_view run_id);

}  // namespace zelt::tools
