// A person's answer to a tool call that an unattended task run held back: approving runs that one
// call for the task (its configuration, its workspace, its idempotency ledger, every gate of the
// dispatcher), notes the result in the task's checkpoint so the resumed run knows of it, and makes
// the task due again; rejecting drops the entry without running anything. The tasks API and the
// team chat's approval worker call these. Blocking (the queue and store locks, the tool itself):
// never on a network thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/pending_task_tool_confirm.hpp"
#include "base/error.hpp"
#include "base/time.hpp"

namespace zelt::scheduled_task {

// How many characters of the tool's output the checkpoint note keeps.
inline constexpr std::size_t kConfirmNoteOutputChars = 2000;

// Runs the queued call `id` once (exactly one of several concurrent approvers gets the entry):
// the reply text shown to the approver, or the failure text.
Result<std::string> confirm_pending_task(std::string_view id, const base::WallClock& clock = base::system_wall_clock());

// The live queued calls, newest first, at most `limit`.
std::vector<tasks::PendingTaskToolConfirm> list_pending_task_confirms(std::size_t limit);

// Drops the entry `id` without running it: whether the queue was rewritten.
bool reject_pending_task_confirm(std::string_view id);

}  // namespace zelt::scheduled_task
