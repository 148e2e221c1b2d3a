// The process-wide list of work running in a folder (a background shell, a task run), so that
// other writers can see a folder is busy before they write to it or run in it. Ids come from one
// process-wide counter. Any thread; one lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"

namespace zelt::tasks {

struct WorkspaceActivity {
  std::uint64_t id = 0;
  std::string folder;
  std::string description;
  base::WallTime started_at{};
};

// Adds an entry and returns its new id.
std::uint64_t register_workspace_activity(std::string_view folder, std::string_view description);

// Removes the entry with `id`; nothing happens when there is none.
void unregister_workspace_activity(std::uint64_t id);

// Copies of the running entries, in the order they were registered.
std::vector<WorkspaceActivity> workspace_activities();

}  // namespace zelt::tasks
