// Who may write an organisation's shared memory at which scope, and under which role a written
// record is filed. Only the coordinating role, or a role that reports to nobody, writes for the
// whole organisation or for another role; every other role writes for itself. The organisation
// tool asks before it adds, corrects or withdraws a record for a calling agent. Reads `org.json`
// only. Any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zelt::agent_org {

// The id of the role under which `agent` (trimmed; matched against each role's `agent`, then its
// `id`, exactly, first role in order) files a memory of `scope` (trimmed, lower-cased; blank:
// "org") for `requested_role` (trimmed; blank: its own) in organisation `org_ref` (as
// resolve_current_org reads it). Refusals: resolve_current_org's texts, "当前 Agent `{agent}` 不属于
// org `{org}`，不能写团队记忆", "只有 coordinator（{coordinator}）能写 org scope 记忆；请写 role scope 或请
// coordinator 代写", "角色 `{role}` 不能写其他角色 `{requested}` 的 role scope 记忆" and "未知记忆 scope
// `{scope}`（可用 org / role / session）".
std::expected<std::string, std::string> resolve_org_memory_scope(const std::filesystem::path& project_root,
                                                                 std::string_view org_ref, std::string_view agent,
                                                                 std::string_view scope,
                                                                 std::string_view requested_role);

}  // namespace zelt::agent_org
