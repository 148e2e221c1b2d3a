#include "ai/agent_org/teams/team_journal.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/org_lifecycle.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org {

namespace {

constexpr std::size_t kMaxActionChars = 120;

nlohmann::json role_ids(std::span<const OrgRole> roles) {
  nlohmann::json ids = nlohmann::json::array();
  for (const auto& role : roles) ids.push_back(role.id);
  return ids;
}

}  // namespace

std::expected<void, std::string> team_journal_append(const std::filesystem::path& project_root,
                                                     std::string_view org_id, std::string_view source,
                                                     std::string_view action) {
  auto id = validate_org_id(org_id);
  if (!id) return std::unexpected(std::move(id.error()));
  const std::string word = base::ascii_lower(base::trim_unicode_space(source));
  if (word != "cli" && word != "http" && word != "slash")
    return std::unexpected(fmt::format("未知管理入口 source `{}`（可用 cli/http/slash）", word));
  const std::string_view name = base::trim_unicode_space(action);
  if (name.empty() || base::count_chars(name) > kMaxActionChars)
    return std::unexpected(std::string("管理动作名不能为空且不超过 120 字符"));
  auto folder = org_dir(project_root, *id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  return append_org_journal(
      *folder, {{"action", std::string(name)}, {"event", "admin_action"}, {"org_id", *id}, {"source", word}});
}

std::expected<void, std::string> journal_team_created(const std::filesystem::path& folder, std::string_view org_id,
                                                      std::string_view template_name, std::span<const OrgRole> roles) {
  return append_org_journal(folder, {{"event", "team_created"},
                                     {"members", role_ids(roles)},
                                     {"org_id", std::string(org_id)},
                                     {"template", std::string(template_name)}});
}

std::expected<void, std::string> journal_team_updated(const std::filesystem::path& folder, std::string_view org_id,
                                                      std::span<const OrgRole> roles) {
  return append_org_journal(folder,
                            {{"event", "team_updated"}, {"members", role_ids(roles)}, {"org_id", std::string(org_id)}});
}

}  // namespace zelt::agent_org
