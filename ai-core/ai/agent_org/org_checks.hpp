// Two small checks of the organisation model: whether a role may approve (mark a work item "done"
// or "cancelled" although it only reviews), and whether an entry of a project's organisation
// folder is an organisation.
#pragma once

#include <filesystem>
#include <span>
#include <string>

namespace zelt::agent_org {

// True when one of the role's rights is exactly "approve" (case-sensitive).
bool has_approve_right(std::span<const std::string> rights);

// True when `entry`/org.json exists, whatever kind of file-system object it is.
bool is_org_folder(const std::filesystem::path& entry);

}  // namespace zelt::agent_org
