#include "ai/team_im/team_role_check.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/org_lifecycle.hpp"
#include "ai/tool_catalog/execute/dispatch_services.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "ai/tool_catalog/registry/tool_offering_filters.hpp"
#include "base/utf8.hpp"

namespace zelt::team_im {
namespace {

constexpr std::array<std::string_view, 13> kCoordinatorActions = {
    "brief",         "intake",          "team_create",    "team_update",         "team_delete",
    "merge_apply",   "template_save",   "program_create", "program_set_teams",   "secondmate_register",
    "secondmate_dispatch", "secondmate_remove", "secondmate_cancel"};
constexpr std::array<std::string_view, 3> kReviewActions = {"veto", "review", "resolve_veto"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool has_capability(const agent_org::OrgRole& role, std::string_view capability) {
  return std::find(role.capabilities.begin(), role.capabilities.end(), capability) != role.capabilities.end();
}

struct RoleInOrg {
  agent_org::OrgDefinition org;
  agent_org::OrgRole role;
};

// The organisation and the role that the trimmed `role` names in it; none lets the check pass.
std::optional<RoleInOrg> find_role(const std::filesystem::path& project_root, std::string_view org_id,
                                   std::string_view role) {
  const std::string_view wanted = base::trim_unicode_space(role);
  if (project_root.empty() || base::is_unicode_blank(org_id) || wanted.empty()) return std::nullopt;
  auto org = agent_org::resolve_current_org(project_root, org_id);
  if (!org) return std::nullopt;
  const agent_org::OrgRole* found = agent_org::member_role(*org, wanted);
  if (found == nullptr) return std::nullopt;
  agent_org::OrgRole copy = *found;
  return RoleInOrg{std::move(*org), std::move(copy)};
}

}  // namespace

std::optional<std::string> org_role_allows_tool(const std::filesystem::path& project_root, std::string_view org_id,
                                                std::string_view role, std::string_view tool) {
  const auto found = find_role(project_root, org_id, role);
  if (!found || found->role.tools.empty()) return std::nullopt;
  const std::string_view wanted = tools::canonical_tool_name(tool);
  const auto& listed = found->role.tools;
  if (std::any_of(listed.begin(), listed.end(),
                  [&](const std::string& name) { return tools::canonical_tool_name(name) == wanted; }))
    return std::nullopt;
  if (tools::is_always_kept_tool(wanted)) return std::nullopt;
  return fmt::format("⛔ 团队角色 `{}` 不允许工具 `{}`（平台角色权限）。需要时请 Coordinator 用 agent_org(team_update) "
                     "更新角色的 tools，或交给有权限的角色执行。",
                     found->role.id, wanted);
}

std::optional<std::string> check_team_action(const std::filesystem::path& project_root, std::string_view org_id,
                                             std::string_view role, std::string_view action,
                                             const nlohmann::json& arguments) {
  const auto found = find_role(project_root, org_id, role);
  if (!found || found->role.id == found->org.coordinator) return std::nullopt;
  const auto& r = found->role;
  if (among(kCoordinatorActions, action))
    return fmt::format("⛔ 团队动作 `{}` 仅 coordinator（{}）可执行；当前角色 `{}`", action, found->org.coordinator, r.id);
  if (among(kReviewActions, action)) {
    if (has_capability(r, "review")) return std::nullopt;
    return fmt::format("⛔ 角色 `{}` 没有 review capability，不能执行 `{}`", r.id, action);
  }
  if (action == "update" && arguments.is_object()) {
    const auto status = arguments.find("status");
    if (status == arguments.end() || !status->is_string()) return std::nullopt;
    const std::string_view trimmed = base::trim_unicode_space(status->get_ref<const std::string&>());
    if ((trimmed == "done" || trimmed == "cancelled") && !has_capability(r, "approve"))
      return fmt::format("⛔ 角色 `{}` 不能把工作项标为 `{}`；请交 coordinator 收尾", r.id, trimmed);
  }
  return std::nullopt;
}

void install_team_role_checks() {
  tools::DispatchServices services = *tools::dispatch_services();
  services.org_role_refusal = org_role_allows_tool;
  tools::install_dispatch_services(std::move(services));
}

}  // namespace zelt::team_im
