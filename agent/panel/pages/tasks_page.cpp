#include "agent/panel/pages/tasks_page.hpp"

#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "agent/panel/api/agent_client.hpp"
#include "agent/panel/api/reply_members.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/widgets.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

constexpr std::string_view kEmDash = "—";

// A copy of the reply's array `key`; empty without a reply.
std::vector<json> array_copy(const std::optional<json>& reply, std::string_view key) {
  return reply ? reply_array(*reply, key) : std::vector<json>();
}

void draw_tasks_header(bool english, TasksPageState& state) {
  ui::heading(localized_text(english, "agent-config-pages-tasks-title"));
  ui::same_line();
  if (ui::button(localized_text(english, "agent-config-pages-refresh"), "tasks_refresh")) state.tasks_reply.reset();
}

void draw_run_row(bool english, std::size_t index, const json& run, PendingTaskAction& pending) {
  const std::string task_id = reply_text(run, "task_id").value_or("");
  const std::string name = reply_text(run, "task_name").value_or(task_id);
  const std::string status = reply_text(run, "status").value_or("?");
  ui::heading(fmt::format("{} · {}", name, status));
  ui::same_line();
  if (ui::small_button(localized_text(english, "agent-config-pages-resume-run"), fmt::format("run_resume_{}", index)))
    pending = TaskAction{"run", task_id};
  if (auto error = reply_text(run, "error")) ui::hint(*error);
}

void draw_task_card(bool english, std::size_t index, const json& task, PendingTaskAction& pending) {
  const std::string id = reply_text(task, "id").value_or("");
  const bool enabled = reply_flag(task, "enabled");
  const bool paused = reply_flag(task, "paused");
  const auto button = [&](std::string_view key, std::string_view salt, std::string_view action) {
    ui::same_line();
    if (ui::small_button(localized_text(english, key), fmt::format("task_{}_{}", salt, index)))
      pending = TaskAction{std::string(action), id};
  };
  ui::label(enabled && !paused ? "✅" : "⏸");
  ui::same_line();
  ui::heading(reply_text(task, "name").value_or(id));
  button("agent-config-pages-toggle", "toggle", "toggle");
  if (enabled) {
    if (paused)
      button("agent-config-pages-resume", "resume", "resume");
    else
      button("agent-config-pages-pause", "pause", "pause");
  }
  button("agent-config-pages-cancel-run", "cancel", "cancel");
  button("agent-config-pages-run-now", "run", "run");

  // `next_run_at` as compact JSON text: a string keeps its quotation marks, null is null.
  const json* next = reply_member(task, "next_run_at");
  ui::hint(localized_text_args(english, "agent-config-pages-task-meta",
                               {{"id", id},
                                {"agent", reply_text(task, "agent_id").value_or(std::string(kEmDash))},
                                {"next", next ? next->dump() : std::string(kEmDash)}}));
}

std::string_view action_outcome_key(std::string_view action) {
  if (action == "run") return "agent-config-pages-queued";
  if (action == "pause") return "agent-config-pages-paused";
  if (action == "resume") return "agent-config-pages-resumed";
  if (action == "cancel") return "agent-config-pages-cancel-requested";
  return "agent-config-pages-toggled";
}

}  // namespace

void carry_out_task_action(const AgentClient& client, bool english, TasksPageState& state, const TaskAction& action) {
  auto outcome = api_task_action(client, action.action, action.id);
  state.tasks_status = outcome ? localized_text(english, action_outcome_key(action.action)) : outcome.error().message;
  state.tasks_reply.reset();
}

void draw_tasks_page(const AgentClient& client, bool english, TasksPageState& state) {
  draw_tasks_header(english, state);
  load_reply_if_missing(client, "/api/tasks", state.tasks_reply, state.tasks_status);
  const std::vector<json> tasks = array_copy(state.tasks_reply, "tasks");
  std::vector<json> unfinished;
  for (json& run : array_copy(state.tasks_reply, "runs"))
    if (reply_text(run, "status") != "completed") unfinished.push_back(std::move(run));

  PendingTaskAction pending;
  if (!unfinished.empty()) {
    ui::heading(localized_text(english, "agent-config-pages-run-recovery"));
    for (std::size_t i = 0; i < unfinished.size(); ++i) {
      ui::begin_framed_group(fmt::format("run_{}", i));
      draw_run_row(english, i, unfinished[i], pending);
      ui::end_framed_group();
    }
    ui::separator();
  }
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    ui::begin_framed_group(fmt::format("task_{}", i));
    draw_task_card(english, i, tasks[i], pending);
    ui::end_framed_group();
  }
  ui::hint(localized_text(english, "agent-config-pages-tasks-hint"));
  if (pending) carry_out_task_action(client, english, state, *pending);
  if (!state.tasks_status.empty()) ui::label(state.tasks_status);
}

}  // namespace zelt::panel
