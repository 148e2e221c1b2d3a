#include "ai/slash/slash_services.hpp"

#include <mutex>

namespace zelt::slash {

namespace {
Error unavailable(const session::Session& session, std::string_view zh, std::string_view en) {
  return Error(std::string(session.in_english() ? en : zh));
}
}  // namespace

Result<std::vector<AgentEntry>> SlashServices::builtin_agent_profiles(session::Session& session) {
  return std::unexpected(unavailable(session, "内置 Agent 资料在此构建中不可用", "built-in agent profiles are not available in this build"));
}
Result<std::vector<std::string>> SlashServices::org_names(session::Session& session, std::string_view) {
  return std::unexpected(unavailable(session, "Agent Org 在此构建中不可用", "Agent Org is not available in this build"));
}
Result<OrgFacts> SlashServices::load_org(session::Session& session, std::string_view, std::string_view) {
  return std::unexpected(unavailable(session, "Agent Org 在此构建中不可用", "Agent Org is not available in this build"));
}
Result<void> SlashServices::append_team_journal(session::Session& session, std::string_view, std::string_view,
                                                std::string_view) {
  return std::unexpected(unavailable(session, "团队日志在此构建中不可用", "the team journal is not available in this build"));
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
