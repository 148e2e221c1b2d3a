// The tasks page: the agent's stored tasks as cards with their buttons (toggle, pause or resume,
// cancel, run now) and the runs that did not complete, each with a button that runs its task again.
// The list is loaded when the page is drawn without one (again on every frame while the load
// fails); every action is one request after the list was drawn, whatever its outcome followed by a
// reload. GUI thread only; requests block the frame.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zelt::panel {

struct AgentClient;

struct TasksPageState {
  std::optional<nlohmann::json> tasks_reply;  // the last reply of the task list
  std::string tasks_status;                   // the last failed load's error or action's outcome
};

// The action a button of the page asked for in this frame: "run", "toggle", "pause", "resume" or
// "cancel", and the task's id.
struct TaskAction {
  std::string action;
  std::string id;
};

// The frame's one pending action: a later click in the same frame replaces an earlier one.
using PendingTaskAction = std::optional<TaskAction>;

void draw_tasks_page(const AgentClient& client, bool english, TasksPageState& state);

// Sends the action and writes its outcome text; the list is dropped either way, so the next frame
// loads it again.
void carry_out_task_action(const AgentClient& client, bool english, TasksPageState& state, const TaskAction& action);

}  // namespace zelt::panel
