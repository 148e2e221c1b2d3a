#include "ai/slash/slash_services.hpp"

#include <mutex>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/teams/team_journal.hpp"
#include "ai/agents/builtin_agents.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/mcp/pool/mcp_pool.hpp"
#include "ai/session/delegation/authorization.hpp"
#include "ai/session/session.hpp"
#include "ai/skills/install/skill_installer.hpp"
#include "base/utf8.hpp"

namespace zelt::slash {

namespace {
Error unavailable(const session::Session& session, std::string_view zh, std::string_view en) {
  return Error(std::string(session.in_english() ? en : zh));
}
}  // namespace

Result<std::vector<AgentEntry>> SlashServices::builtin_agent_profiles(session::Session& session) {
  std::vector<AgentEntry> entries;
  for (const auto& profile : agents::builtin_agent_profile(session.config.prompt_language))
    entries.push_back(AgentEntry{profile.id, profile.name});
  return entries;
}
Result<std::vector<std::string>> SlashServices::org_names(session::Session&, std::string_view project_root) {
  return agent_org::list_project_org_dirs(std::filesystem::path(project_root));
}
Result<OrgFacts> SlashServices::load_org(session::Session&, std::string_view project_root, std::string_view org_id) {
  auto org = agent_org::resolve_current_org(std::filesystem::path(project_root), org_id);
  if (!org) return std::unexpected(Error(std::move(org.error())));
  OrgFacts facts;
  for (const auto& role : org->roles) facts.role_agents.emplace_back(base::trim_unicode_space(role.agent));
  facts.has_budget = org->budget.has_value();
  return facts;
}
Result<void> SlashServices::append_team_journal(session::Session&, std::string_view project_root,
                                                std::string_view team_id, std::string_view action) {
  auto appended = agent_org::team_journal_append(std::filesystem::path(project_root), team_id, "slash", action);
  if (!appended) return std::unexpected(Error(std::move(appended.error())));
  return {};
}

std::optional<std::string> SlashServices::team_room_command(session::Session& session, std::string_view,
                                                            std::string_view) {
  return unavailable(session, "团队房间在此构建中不可用", "team rooms are not available in this build").message;
}
Result<std::string> SlashServices::room_log_text(session::Session& session, std::string_view, std::string_view,
                                                 std::string_view, std::size_t) {
  return std::unexpected(unavailable(session, "团队房间在此构建中不可用", "team rooms are not available in this build"));
}

std::string SlashServices::set_session_delegation(session::Session& session, bool allowed, std::string_view source) {
  return allowed ? delegation::allow_delegation(session, source) : delegation::deny_delegation(session, source);
}
std::optional<std::string> SlashServices::handle_delegation_auth_reply(session::Session& session,
                                                                      std::string_view text) {
  return delegation::handle_delegation_auth_reply(session, text);
}
std::string SlashServices::mcp_pool_status_text(session::Session& session,
                                                const std::optional<std::string>& project_root) {
  return mcp::mcp_pool_status_text(session.config.task.mcp, project_root);
}
Result<std::string> SlashServices::resolve_agent_mcp_servers(session::Session& session,
                                                             const std::optional<std::string>& project_root) {
  return mcp::reload_mcp_pool(session.config.task.mcp, project_root);
}

Result<std::string> SlashServices::install_skill(std::string_view source, bool force, bool /*english*/) {
  const skills::SkillSourceAccess access{.allowlist = config_store::current_ai_config().web_search.fetch_ssrf_allowlist};
  auto installed = skills::install_skill_from_source(source, skills::SkillInstallOptions{force, force, force}, access);
  if (!installed) return std::unexpected(Error(std::move(installed.error())));
  return std::move(installed->message);
}

namespace {
struct Installed {
  std::mutex mu;
  std::shared_ptr<SlashServices> services = std::make_shared<SlashServices>();  // guarded by mu
};
Installed& installed() {
  static Installed slot;
  return slot;
}
}  // namespace

// Installed once at start-up, before any session runs, so the reference stays valid.
SlashServices& slash_services() {
  auto& slot = installed();
  std::lock_guard lock(slot.mu);
  return *slot.services;
}
void install_slash_services(std::shared_ptr<SlashServices> services) {
  if (!services) services = std::make_shared<SlashServices>();
  auto& slot = installed();
  std::lock_guard lock(slot.mu);
  slot.services = std::move(services);
}

}  // namespace zelt::slash
