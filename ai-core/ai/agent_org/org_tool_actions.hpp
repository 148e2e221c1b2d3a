// The actions of the organisation tool `agent_org`, in the order its catalogue entry offers them,
// each marked as a writing or a reading action. The one list of these names: the catalogue's
// enumeration, the dispatcher's choice of road (writing actions take the approved road, every
// other call the plain one) and the tool's own handler tables are all checked against it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelt::agent_org {

// Which half of the tool answers an action.
enum class OrgToolHalf : std::uint8_t { Read, Write };

struct OrgToolAction {
  std::string_view name;
  OrgToolHalf half;
};

inline constexpr std::array<OrgToolAction, 43> kOrgToolActions = {{
    {"init", OrgToolHalf::Write},
    {"intake", OrgToolHalf::Write},
    {"status", OrgToolHalf::Read},
    {"list", OrgToolHalf::Read},
    {"orgs", OrgToolHalf::Read},
    {"budget", OrgToolHalf::Read},
    {"template_list", OrgToolHalf::Read},
    {"template_save", OrgToolHalf::Write},
    {"secondmate_list", OrgToolHalf::Read},
    {"secondmate_register", OrgToolHalf::Write},
    {"secondmate_remove", OrgToolHalf::Write},
    {"secondmate_probe", OrgToolHalf::Read},
    {"secondmate_status", OrgToolHalf::Read},
    {"secondmate_list_jobs", OrgToolHalf::Read},
    {"secondmate_dispatch", OrgToolHalf::Write},
    {"secondmate_cancel", OrgToolHalf::Write},
    {"team_create", OrgToolHalf::Write},
    {"team_update", OrgToolHalf::Write},
    {"team_delete", OrgToolHalf::Write},
    {"export", OrgToolHalf::Read},
    {"import", OrgToolHalf::Write},
    {"brief", OrgToolHalf::Write},
    {"update", OrgToolHalf::Write},
    {"review", OrgToolHalf::Write},
    {"report", OrgToolHalf::Write},
    {"remember", OrgToolHalf::Write},
    {"recall", OrgToolHalf::Read},
    {"memory", OrgToolHalf::Read},
    {"correct", OrgToolHalf::Write},
    {"withdraw", OrgToolHalf::Write},
    {"routine_list", OrgToolHalf::Read},
    {"routine_sync", OrgToolHalf::Write},
    {"ticket_list", OrgToolHalf::Read},
    {"veto", OrgToolHalf::Write},
    {"resolve_veto", OrgToolHalf::Write},
    {"records_list", OrgToolHalf::Read},
    {"work_item_attempt", OrgToolHalf::Write},
    {"work_item_archive", OrgToolHalf::Write},
    {"work_item_delete", OrgToolHalf::Write},
    {"report_delete", OrgToolHalf::Write},
    {"records_cleanup", OrgToolHalf::Write},
    {"merge_list", OrgToolHalf::Read},
    {"merge_apply", OrgToolHalf::Write},
}};

// The names alone, in the same order (the catalogue's enumeration).
inline constexpr std::array<std::string_view, kOrgToolActions.size()> kOrgToolActionNames = [] {
  std::array<std::string_view, kOrgToolActions.size()> names{};
  for (std::size_t i = 0; i < kOrgToolActions.size(); ++i) names[i] = kOrgToolActions[i].name;
  return names;
}();

// True when `action` is exactly one of the writing actions, which change the organisation and so
// go through the approved road.
constexpr bool is_org_write_action(std::string_view action) {
  for (const auto& a : kOrgToolActions)
    if (a.half == OrgToolHalf::Write && a.name == action) return true;
  return false;
}

}  // namespace zelt::agent_org
