// The guards around the shell tools and the organisation journal events of tool use: which
// commands are too long-running for the synchronous shell tool, the cancellation of one
// background shell, the workspace lease that an interactive call may take over from a background
// task, and the `tool_grant_used` line of an organisation's journal.
//
// The lease and the interactive write lock belong to a subsystem of its own; they are reached
// through the slot of WorkspaceLeaseServices, installed at start-up. An empty slot answers "not
// available".
//
// Thread-safety: any thread; slots are installed at start-up (tests install and reset).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/shell/background_shell.hpp"
#include "ai/tool_catalog/execute/dispatch_services.hpp"

namespace zelt::tools::builtin {

// True when the trimmed, lower-cased command holds one of the long-running patterns ("cargo
// build", "npm install", "make ", "tail -f" …), or holds "sleep " and its second blank-separated
// word is a decimal number (an optional "+") above 30.
bool is_long_running_command(std::string_view command);

// The registry's cancellation: true when a shell of that id is registered and now asked to stop.
using shell::cancel_background_shell;

// What the workspace lease answers.
struct WorkspaceLeaseAnswer {
  enum class State { Held, Busy, Failed };
  State state = State::Failed;
  WorkspaceLockHold hold;  // Held: releasing the last copy frees the workspace
  std::string error;       // Failed: why
};

struct WorkspaceLeaseServices {
  // Takes the lease of `workspace_root`, waiting at most `wait`.
  std::function<WorkspaceLeaseAnswer(const std::filesystem::path& workspace_root, std::chrono::seconds wait,
                                     bool pass_through, bool interactive)>
      acquire_workspace_lease;
  // Takes the interactive write lock, pre-empting the background task that holds the workspace;
  // true when a task was pre-empted.
  std::function<bool(const std::filesystem::path& workspace_root)> acquire_interactive_write_lock;
};

void install_workspace_lease_services(WorkspaceLeaseServices services);

// The text of an empty lease slot.
inline constexpr std::string_view kWorkspaceLeaseUnavailable = "工作区租约在此构建中不可用";

// Asks for the lease; an interactive caller that finds it busy pre-empts the background task that
// holds it and, when one was pre-empted, asks once more (that answer is given).
WorkspaceLeaseAnswer acquire_workspace_lease_preempting(const std::filesystem::path& workspace_root,
                                                        std::chrono::seconds wait, bool pass_through,
                                                        bool interactive);

// The dispatcher's workspace lock slot over the pre-empting lease: the hold, or null when the
// lease stays busy or fails.
std::function<WorkspaceLockHold(const std::filesystem::path&, std::chrono::seconds, bool)> workspace_lock_via_lease();

// Appends {event "tool_grant_used", org, scope, tool, ts} to the organisation's journal.jsonl
// (agent_org::append_jsonl). Every failure (an invalid id, a write error) is dropped.
void record_org_tool_grant_used(const std::filesystem::path& workspace_root, std::string_view org_id,
                                std::string_view tool, std::string_view scope);


}  // namespace zelt::tools::builtin
