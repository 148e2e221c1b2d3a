// The first user message of a scheduled run: the task's prompt with its placeholders filled in
// and its upstream outputs injected, the note on the workspace a write task works in, and the
// text that resumes the conversation of an interrupted run. Pure but for the clock; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ai/tasks/ai_task.hpp"
#include "ai/tasks/task_checkpoint.hpp"
#include "ai/tasks/upstream_output.hpp"
#include "ai/worktree/isolated_worktree.hpp"
#include "base/time.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::scheduled_task {

// The tools by which a run may change files.
inline constexpr std::string_view kWriteTools[] = {"write_file", "download_file", "copy_website", "run_shell_command",
                                                    "terminal_command", "bg_shell", "git", "notebook", "workflow",
                                                    "delegate"};

// The prompt of a task that runs a workflow and has none of its own, else the task's prompt.
std::string task_prompt_source(const tasks::AiTask& task, bool english);

// "{{date}}", "{{time}}", "{{year}}", "{{datetime}}", "{{project_root}}", "{{task_name}}",
// "{{agent_id}}" and "{{last_result}}" replaced in that order (local time of `now`); then, with
// upstream injection on and upstream outputs, their placeholders filled and, when the prompt named
// none, the outputs put in front under "【上游任务输出 · 自动注入】"; otherwise every upstream
// placeholder removed.
std::string expand_task_template(std::string_view prompt, const tasks::AiTask& task, const config::AiConfig& config,
                                 std::span<const tasks::UpstreamTaskOutput> upstream,
                                 base::WallTime now = std::chrono::system_clock::now());

// Whether the task may change files: every tool allowed, mode `all`, mode `configured` with the
// developer's write trust on, or a write tool on the allow list (as named, consolidated, or as the
// last part after a "/").
bool is_write_task(const tasks::AiTask& task, const config::AiConfig& config);

// Why a write task works without an isolated workspace.
struct NoWorktree {
  enum class Cause {
    IsolationOff,  // the run policy's `worktree_isolation` is false
    NoProjectRoot,
    Refused,  // the worktree could not be made: `refusal` says why
  };
  Cause cause = Cause::Refused;
  std::filesystem::path root;
  worktree::WorktreeRefusal refusal;
};

// Where a write task works: its worktree, or why it has none.
using TaskWorkspace = std::expected<std::filesystem::path, NoWorktree>;

// The note a write task gets on where it works: inside its worktree, or in the main workspace
// with the real cause of that.
std::string isolated_workspace_note(bool english, const TaskWorkspace& workspace);

// The message that resumes the conversation of an interrupted run with the expanded `prompt`.
std::string task_resume_text(const tasks::TaskCheckpoint& checkpoint, std::string_view prompt, bool english);

}  // namespace zelt::scheduled_task
