#include "ai/session/project_root_switch.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "ai/conversation/conversation_index.hpp"
#include "ai/session/active_conversation.hpp"
#include "ai/session/conversation_switch.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "base/debug_text.hpp"
#include "base/ui_block_watch.hpp"
#include "base/record/debug_form.hpp"
#include "log/log.hpp"

namespace zelt::session {
namespace {

constexpr std::string_view kProjectRootSwitchLog = "ai.session";
constexpr std::string_view kConfigTarget = "ai.config";

bool folder_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// Stores the session's change in the global configuration, under its lock: the folder authorised
// there too, and the root made the stored project root when `root` is given.
void store_root_or_warn(SessionServices& services, const std::string& folder, std::optional<std::string> root,
                        std::string_view what) {
  auto saved = services.update_config([&](config::AiConfig& stored) -> Result<void> {
    services.add_authorized_root(stored, folder);
    if (root) stored.project_root = *root;
    return {};
  });
  if (!saved) log::warn(kConfigTarget, fmt::format("保存 {} 失败: {}", what, saved.error().message));
}

}  // namespace

void authorize_root_and_save(Session& session, config::AiConfig& config, std::string_view folder) {
  SessionServices& services = services_of(session);
  if (services.add_authorized_root(config, std::filesystem::path(folder)))
    store_root_or_warn(services, std::string(folder), std::nullopt, "authorized_roots");
}

void adopt_orphaned_topics(Session& session, std::string_view new_root) {
  if (!conversation::entries_for_project(session.conversations, new_root).empty()) return;
  std::map<std::string, bool> exists;
  std::map<std::string, std::size_t> vanished;
  for (const auto& meta : session.conversations) {
    if (meta.project_root.empty()) continue;
    auto [it, fresh] = exists.try_emplace(meta.project_root, false);
    if (fresh) it->second = folder_exists(meta.project_root);
    if (!it->second) ++vanished[meta.project_root];
  }
  if (vanished.size() != 1) return;
  conversation::migrate_stale_project_root(session.conversations, vanished.begin()->first, new_root);
}

bool switch_project_root(Session& session, std::string_view new_root) {
  SessionServices& services = services_of(session);
  const auto& current = session.config.project_root;
  if (current && config::same_path_text(*current, new_root)) return true;
  const std::string canonical = config::canonical_path_string(std::filesystem::path(new_root));
  const std::optional<std::string> old = current;

  if (old && *old == canonical) {
    if (services.add_authorized_root(session.config, canonical))
      store_root_or_warn(services, canonical, std::nullopt, "authorized_roots");
    return true;
  }
  const auto now = services.now();
  const std::string from = old.value_or(std::string());
  if (root_flap_check(session.root_flap_breaker, from, canonical, now)) return false;
  root_flap_record(session.root_flap_breaker, from, canonical, now);
  // Authorised only now that the breaker let the switch through, so that a refused root never
  // reaches the stored configuration.
  services.add_authorized_root(session.config, canonical);

  log::info(kProjectRootSwitchLog, fmt::format("项目根变化：{} → {}（旧会话已落盘，随后按新根选会话）",
                                 record::debug_form(old), base::debug_quoted(canonical)));
  base::watch_ui_blocking_call("AI：项目根切换·落盘旧会话", [&] { services.persist_conversation(session); });
  if (!old) adopt_orphaned_topics(session, canonical);
  else conversation::migrate_stale_project_root(session.conversations, *old, canonical);

  session.config.project_root = canonical;
  services.reload_project_skills(session, canonical);
  store_root_or_warn(services, canonical, canonical, "project_root");
  base::watch_ui_blocking_call("AI：项目根切换·按新根选会话", [&] { choose_startup_conversation(session); });
  if (session.remote_binding && session.remote_binding->runtime)
    publish_active_conversation(*session.remote_binding->runtime, session.agent_id, session.conversation_id);
  services.apply_project_permissions(session, canonical);
  return true;
}

}  // namespace zelt::session
