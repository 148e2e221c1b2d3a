#include "ai/tasks/workspace_activity.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace zelt::tasks {

namespace {

struct Registry {
  std::mutex mu;
  std::uint64_t last_id = 0;                 // guarded by mu
  std::vector<WorkspaceActivity> entries;  // guarded by mu
};

// Never destroyed: detached background-shell threads unregister their activity when they end,
// which may be while the process exits.
Registry& registry() {
  static auto* instance = new Registry;
  return *instance;
}

}  // namespace

std::uint64_t register_workspace_activity(std::string_view folder, std::string_view description) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  const std::uint64_t id = ++r.last_id;
  r.entries.push_back({id, std::string(folder), std::string(description), std::chrono::system_clock::now()});
  return id;
}

void unregister_workspace_activity(std::uint64_t id) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  std::erase_if(r.entries, [id](const WorkspaceActivity& entry) { return entry.id == id; });
}

std::vector<WorkspaceActivity> workspace_activities() {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  return r.entries;
}

}  // namespace zelt::tasks
