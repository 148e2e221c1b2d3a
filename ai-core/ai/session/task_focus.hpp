// The task focus block: the session's current and next plan step, the contract's allowed paths and
// non-goals, and the latest decisions, in one short Markdown block under "## 任务焦点（增量）", so a
// long run keeps sight of where it is. The system prompt carries it while the context governor is
// on; the model step re-sends it as a re-anchoring message every few tool rounds. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/tasks/execution_plan.hpp"
#include "ai/tasks/task_contract.hpp"

namespace zelt::session {

// The block, cut to `budget` characters (at least 80) with "…"; empty when there is nothing to
// say (never a heading alone).
std::string render_task_focus_block(std::span<const conversation::DecisionEntry> decisions,
                                    const std::optional<tasks::TaskContract>& contract,
                                    const std::optional<tasks::ExecutionPlan>& plan, std::size_t budget);

// The user message that re-anchors a long run on `block` (not empty), in English or Chinese.
std::string task_reanchor_message(std::string_view block, bool english);

}  // namespace zelt::session
