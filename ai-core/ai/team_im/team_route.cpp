#include "ai/team_im/team_route.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/work_item.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/remote/telegram_pairing.hpp"
#include "base/file_lock.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::team_im {
namespace {

bool lists(std::span<const std::string> values, std::string_view wanted) {
  return std::find(values.begin(), values.end(), wanted) != values.end();
}

// The stored room of the source's first binding, when it still names a room of this route.
std::optional<std::string> bound_room(const std::filesystem::path& project_root, const agent_org::OrgDefinition& org,
                                      const TeamRoute& route, std::string_view source) {
  const auto bindings = load_team_bindings(project_root);
  const auto binding = std::find_if(bindings.begin(), bindings.end(),
                                    [&](const agent_org::TeamBinding& b) { return b.source == source; });
  if (binding == bindings.end() || binding->org_id != route.org_id || binding->channel_id != route.channel_id ||
      !binding->room_id || base::is_unicode_blank(*binding->room_id))
    return std::nullopt;
  const auto items = agent_org::list_org_state_entries(project_root, org);
  if (!items) return std::nullopt;
  const bool exists = std::any_of(items->begin(), items->end(), [&](const agent_org::WorkItem& item) {
    return agent_org::work_item_room_key(item) == *binding->room_id;
  });
  return exists ? binding->room_id : std::nullopt;
}

}  // namespace

std::filesystem::path team_bindings_path(const std::filesystem::path& project_root) {
  return project_root / ".zelt-agent" / "team_im_bindings.json";
}

std::vector<agent_org::TeamBinding> load_team_bindings(const std::filesystem::path& project_root) {
  const auto text = agent_org::read_org_file_text(team_bindings_path(project_root));
  if (!text) return {};
  auto file = record::from_text<agent_org::BindingFile>(*text);
  if (!file) return {};
  return std::move(file->bindings);
}

std::expected<void, std::string> save_team_bindings(const std::filesystem::path& project_root,
                                                    std::span<const agent_org::TeamBinding> bindings) {
  const agent_org::BindingFile file{{bindings.begin(), bindings.end()}};
  return agent_org::write_org_file(team_bindings_path(project_root), record::to_text_pretty(file));
}

std::expected<void, std::string> change_team_bindings(
    const std::filesystem::path& project_root, const std::function<void(std::vector<agent_org::TeamBinding>&)>& change) {
  const auto path = team_bindings_path(project_root);
  auto lock = base::FileLock::lock(base::FileLock::sibling_lock_path(path));
  if (!lock) return std::unexpected(lock.error().message);
  auto bindings = load_team_bindings(project_root);
  change(bindings);
  return save_team_bindings(project_root, bindings);
}

std::optional<TeamRoute> resolve_team_route(const std::filesystem::path& project_root, std::string_view source) {
  const std::string trimmed(base::trim_unicode_space(source));
  const std::string_view kind = std::string_view(trimmed).substr(0, trimmed.find(':'));

  struct Match {
    agent_org::OrgDefinition org;
    std::size_t channel = 0;
  };
  std::vector<Match> matches;
  for (const auto& folder : agent_org::list_project_org_dirs(project_root)) {
    auto org = agent_org::resolve_current_org(project_root, folder);
    if (!org) continue;
    if (!org->allowed_channel_kinds.empty() && !lists(org->allowed_channel_kinds, kind)) continue;
    for (std::size_t i = 0; i < org->channels.size(); ++i)
      if (lists(org->channels[i].im_sources, trimmed)) matches.push_back({*org, i});
  }
  if (matches.empty()) return std::nullopt;
  if (matches.size() > 1) {
    std::vector<std::string> names;
    for (const auto& m : matches) names.push_back(m.org.id + "/" + m.org.channels[m.channel].id);
    log::warn("ai.team_im", fmt::format("source {} 同时匹配 {} 个团队频道，拒绝自动绑定: {}", trimmed, matches.size(),
                                        fmt::join(names, ", ")));
    return std::nullopt;
  }

  const auto& org = matches.front().org;
  const auto& channel = org.channels[matches.front().channel];
  TeamRoute route{.org_id = org.id,
                  .channel_id = channel.id,
                  .mode = channel.mode,
                  .default_role = std::string(base::trim_unicode_space(channel.default_role)),
                  .allowed_roles = channel.allowed_roles,
                  .members = channel.members,
                  .role_agent = std::nullopt,
                  .room_id = std::nullopt,
                  .notify = channel.notify};
  if (route.default_role.empty()) route.default_role = org.coordinator;
  const auto role = std::find_if(org.roles.begin(), org.roles.end(),
                                 [&](const agent_org::OrgRole& r) { return r.id == route.default_role; });
  if (role != org.roles.end()) route.role_agent = role->agent;
  route.room_id = bound_room(project_root, org, route, trimmed);
  return route;
}

bool source_in_open_team_channel(const config::AiConfig& config, std::string_view source) {
  if (!config.project_root || config.project_root->empty()) return false;
  const auto route = resolve_team_route(*config.project_root, source);
  return route && route->mode == "open";
}

void install_open_team_channel_gate() { remote::install_open_team_channel_check(source_in_open_team_channel); }

}  // namespace zelt::team_im
