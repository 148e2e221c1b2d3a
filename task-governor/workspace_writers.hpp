// The workspace writer registry: the long-running work of this process that may still be writing
// into a workspace folder (a background shell, a task run), so that code about to merge or remove
// that folder can tell whether it is safe. One process-wide list in registration order; any
// thread, one mutex held only for the list operation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::governor {

// The key a workspace is registered under: the path made absolute (against the current folder;
// unchanged when that cannot be read), then canonical when it exists (else kept absolute).
std::filesystem::path workspace_key(const std::filesystem::path& path);

// Registers a writer on `workspace` and returns its id (unique in the process, from 1).
std::uint64_t register_workspace_writer(const std::filesystem::path& workspace, std::string_view label);

// Removes the writer with `id`; an unknown id changes nothing.
void unregister_workspace_writer(std::uint64_t id);

// One text per writer on the same workspace, in registration order: "{label}（已运行 {secs}s）".
std::vector<std::string> active_workspace_writers(const std::filesystem::path& workspace);
// The same with the current time given in Unix seconds.
std::vector<std::string> active_workspace_writers_at(const std::filesystem::path& workspace, std::int64_t now_secs);

bool has_active_workspace_writers(const std::filesystem::path& workspace);

// The same texts for every writer whose workspace lies inside `folder` (by whole components, the
// folder itself included): what blocks merging or removing a folder others may write beneath.
std::vector<std::string> active_workspace_writers_under(const std::filesystem::path& folder);

}  // namespace zelt::governor
