// The serialisation of file writers: a lease on the active work root and one on the file for the
// whole of a write, taken through the workspace lease service, and the pre-emption of one
// background task run when an interactive writer timed out. Pre-empted runs are noted in the task
// runner's one set of pre-empted tasks, so a run is not pre-empted twice while it winds down and
// runs again after the interactive turns.
//
// Thread-safety: any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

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

// Pre-empts one running background task run for an interactive writer that timed out: of the
// pre-emptible runs of any priority, lowest priority first, the first whose task enters the
// pre-empted set now (not there yet) is cancelled at its next safe point. Its id, or nothing when
// there was none or no task runner is in this build.
std::optional<std::string> acquire_interactive_write_lock();

}  // namespace zelt::tools
