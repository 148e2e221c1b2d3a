// The notices of work items in their team rooms: the one line that tells what happened to an item.
#pragma once

#include <string>
#include <string_view>

#include "ai/agent_org/work_item.hpp"

namespace zelt::team_im {

// "{icon} [{org id}/{room key}] {title} → {action} · role={role}", then " · " and the first 120
// characters of the trimmed note when it is not blank. The icon follows the action ("veto" ⛔,
// "created" 🆕, "review_pass" ✅, "review_fail" ⚠️, "attempt_limit" ⏸), else the item's status
// (done ✅, failed and cancelled ❌, review 🔎, blocked ⏸, any other 📋). Pure.
std::string format_work_item_notice(std::string_view org_id, const agent_org::WorkItem& item, std::string_view action);

}  // namespace zelt::team_im
