#include "ai/agent_org/org_memory_scope.hpp"

#include <fmt/format.h>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/org_lifecycle.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org {

std::expected<std::string, std::string> resolve_org_memory_scope(const std::filesystem::path& project_root,
                                                                 std::string_view org_ref, std::string_view agent,
                                                                 std::string_view scope,
                                                                 std::string_view requested_role) {
  auto org = resolve_current_org(project_root, org_ref);
  if (!org) return std::unexpected(std::move(org.error()));
  const std::string_view writer_name = base::trim_unicode_space(agent);
  const OrgRole* writer = member_role(*org, writer_name);
  if (writer == nullptr)
    return std::unexpected(fmt::format("当前 Agent `{}` 不属于 org `{}`，不能写团队记忆", writer_name, org->id));
  // A role that reports to nobody stands at the top of its own line, like the coordinator.
  const bool privileged = writer->id == org->coordinator || !writer->reports_to ||
                          base::is_unicode_blank(*writer->reports_to);
  std::string normal = base::ascii_lower(base::trim_unicode_space(scope));
  if (normal.empty()) normal = "org";
  const std::string_view requested = base::trim_unicode_space(requested_role);
  if (normal == "org") {
    if (privileged) return writer->id;
    return std::unexpected(fmt::format("只有 coordinator（{}）能写 org scope 记忆；请写 role scope 或请 coordinator 代写",
                                       org->coordinator));
  }
  if (normal == "role") {
    if (requested.empty() || requested == writer->id) return writer->id;
    if (privileged) return std::string(requested);
    return std::unexpected(
        fmt::format("角色 `{}` 不能写其他角色 `{}` 的 role scope 记忆", writer->id, requested));
  }
  if (normal == "session") return writer->id;
  return std::unexpected(fmt::format("未知记忆 scope `{}`（可用 org / role / session）", normal));
}

}  // namespace zelt::agent_org
