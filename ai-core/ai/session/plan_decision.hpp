// The user's decision on the execution plan proposed in plan mode: approval lets the agent write
// files and run shell commands, rejection drops the plan and its task contract. Both are recorded
// in the conversation's decision log and answer the line the caller shows. Driver thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ai/tasks/task_contract.hpp"

namespace zelt::session {

struct Session;

inline constexpr std::string_view kPlanApprovedText = "✅ 执行计划已批准，可进行写操作与 Shell。";
inline constexpr std::string_view kPlanRejectedText = "🗑 执行计划已拒绝并清除。";
inline constexpr std::string_view kPlanRejectedNote = "用户拒绝了执行计划";

// The contract approved by `approver`: its revision one higher (saturating), stamped now.
void mark_task_contract_approved(tasks::TaskContract& contract, std::string_view approver, std::int64_t now_unix_secs);

// The decisions; each synchronises the workflow state through the session's services.
std::string approve_plan(Session& session);
std::string reject_plan(Session& session);

}  // namespace zelt::session
