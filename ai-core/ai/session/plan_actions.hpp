// The plan actions of the workflow tool: the payload that the tool's marker carries (action,
// step id, detail, force), and the applier that creates, revises, advances and clears the
// session's execution plan and answers with the text the model and the user see. Refusals are
// reply texts, never errors; every recognised action writes one "plan_step" journal record. On
// the session's thread, with the session to itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/plan_step.hpp"

namespace zelt::session {

struct Session;

// What follows the plan marker and its line break.
struct PlanPayload {
  std::string action;     // the first line, as written
  std::string step_line;  // the second line, as written
  std::optional<std::uint64_t> step_id;
  std::string detail;
  bool force = false;  // also set by a last detail line "force=true", which is not kept
};

PlanPayload read_plan_payload(std::string_view payload);

// Applies the action and gives the reply.
std::string apply_plan_action(Session& session, std::string_view payload);

// Starts the plan's next step for a batch of calls that change something: with a plan and no step
// in progress, its first ready step is marked in progress and "步骤 {}/{} 开始：{}" (step id, the
// plan's total, the description) goes to the turn's chat. True when a step was started.
bool start_next_plan_step(Session& session);

// The refusal of a blocking planner conflict: an active or paused delegation bound to a work item
// that no step of `steps` carries any more, unless `force`. Records the conflict notes then.
std::optional<std::string> check_plan_conflicts(Session& session, const std::vector<tasks::PlanStep>& steps,
                                                bool force);

// Records every finding of the plan check (a noted fact each, de-duplicated, and one deviation
// record each) and gives the reply's warning suffix: "\n⚠ {message}" per finding, empty without.
std::string note_plan_conflicts(Session& session, const std::vector<tasks::PlanStep>& steps);

}  // namespace zelt::session
