// The neighbours the dispatch roads ask that live above or beside the tool layer (the organisation
// model, the task runner, the permission journal, the shell runner, the IDE extension host and the
// like), as one set of function slots installed at start-up. An empty slot is what a system
// without that subsystem does: no organisation role refuses, no task run is journalled, nothing is
// audited, and a body whose service slot is empty counts as unregistered (its road's fallback
// answers).
//
// Thread-safety: install at start-up (tests install and reset); readers take a snapshot that stays
// valid while they hold it.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools {

// The idempotency journal of the task run the calling thread works for.
class TaskCallJournal {
 public:
  virtual ~TaskCallJournal() = default;
  struct Entry {
    enum class State { Absent, Pending, Succeeded };
    State state = State::Absent;
    // The stored result of a Succeeded entry.
    std::string result;
  };
  virtual Entry lookup(std::string_view key) = 0;
  // Marks `key` pending for the call of `tool` about to run.
  virtual void mark_pending(std::string_view key, std::string_view tool) = 0;
  // Finishes a pending mark: done with the result text, or failed with the error text.
  virtual void finish(std::string_view key, bool succeeded, std::string_view text) = 0;
};

// Held while a command runs in the workspace; releasing it frees the workspace.
using WorkspaceLockHold = std::shared_ptr<void>;

// One running background task run as the file writer's pre-emption sees it.
struct RunningTaskRun {
  enum class Priority { Low, Normal, High };
  std::string id;
  Priority priority = Priority::Normal;
  bool preemptible = false;
};

struct DispatchServices {
  // Organisation role: the refusal text when the role of `agent_id` in `org_id` may not use the
  // canonical tool; none to let it pass.
  std::function<std::optional<std::string>(const std::filesystem::path& workspace_root, std::string_view org_id,
                                            std::string_view agent_id, std::string_view canonical_tool)>
      org_role_refusal;
  // Appends the "tool_grant_used" line (with the grant's scope) to the organisation's journal.
  std::function<void(const std::filesystem::path& workspace_root, std::string_view org_id, std::string_view tool)>
      journal_grant_use;
  // The side-effect key of a call whose repetition would repeat an outside effect; none else.
  std::function<std::optional<std::string>(std::string_view canonical_tool, const nlohmann::json& arguments)>
      side_effect_key;
  // The journal of the task run on the calling thread; null outside task runs.
  std::function<std::shared_ptr<TaskCallJournal>()> current_task_journal;
  // Waits up to `timeout` for the workspace run/write lock: the exclusive lease keyed by the
  // canonical form of the path (the file writer takes one on the work root and one on the file);
  // null on time-out.
  std::function<WorkspaceLockHold(const std::filesystem::path& workspace_root, std::chrono::seconds timeout,
                                  bool interactive)>
      acquire_workspace_lock;
  // Dangerous-fragment scan of a custom tool's command: the finding's text, none when clean.
  std::function<std::optional<std::string>(std::string_view command)> scan_dangerous_command;
  // One execution audit record: kind "plugin" or "custom_tool", the tool's name and the command.
  std::function<void(std::string_view kind, std::string_view tool, std::string_view command)> write_exec_audit;
  // Raises the usage count of a user's custom tool.
  std::function<void(std::string_view tool)> count_custom_tool_use;
  // Runs a custom tool's command with the shell tool runner (working folder, shell settings,
  // permissions, session categories and limit from the context): output text or error text.
  std::function<std::expected<std::string, std::string>(std::string_view command, const ToolContext& context)>
      run_custom_tool_command;
  // Whether the configured model reads images.
  std::function<bool(const config::AiConfig& config)> model_sees_images;
  // The document converter: the converted text of a file, or its error.
  std::function<std::expected<std::string, std::string>(const std::filesystem::path& path)> convert_document;
  // The tool listing text for the configuration, the agent, a query, a tier and the hidden switch.
  std::function<std::string(const config::AiConfig& config, std::string_view agent_id,
                            const std::optional<std::string>& query, const std::optional<std::string>& tier,
                            bool include_hidden)>
      list_resources;
  // The non-shell container policy's refusal of a tool under a configuration; none when it may run.
  std::function<std::optional<std::string>(const config::AiConfig& config, std::string_view tool)>
      container_policy_refusal;
  // The screenshot body.
  std::function<std::expected<std::string, std::string>(const nlohmann::json& arguments)> capture_screen;
  // The IDE extension call.
  std::function<std::expected<std::string, std::string>(std::string_view extension_id, std::string_view action)>
      invoke_extension;
  // The file search.
  std::function<std::expected<std::string, std::string>(const ToolContext& context, std::string_view query)>
      search_files;

  // The file writer's neighbours. The running task runs (a snapshot of the task runner's
  // registry); empty when no task runner is in this build, so nothing is pre-empted.
  std::function<std::vector<RunningTaskRun>()> running_task_runs;
  // Raises the cancel flags of a running task run so that it stops at its next safe point; false
  // when the id is not registered.
  std::function<bool(std::string_view run_id)> cancel_running_task;
  // Notes a run's task in the process-wide set of pre-empted tasks, which the pass after the
  // last interactive turn makes due again; whether it was not there yet. Empty when no task
  // runner is in this build: then nothing is pre-empted, since nothing would run it again.
  std::function<bool(std::string_view task_id)> note_preempted_task;
  // Drops the memory spills recorded for a written file (the memory backend of the current
  // configuration); the number dropped, 0 when there is no memory store.
  std::function<std::size_t(const std::filesystem::path& path)> invalidate_file_spills;
  // The site copier (`copy_website`): its result text or error text.
  std::function<std::expected<std::string, std::string>(const nlohmann::json& arguments, const ToolContext& context)>
      copy_website;
};

// Replaces the installed services (an empty set resets every slot).
void install_dispatch_services(DispatchServices services);

// The installed services; never null.
std::shared_ptr<const DispatchServices> dispatch_services();

}  // namespace zelt::tools
