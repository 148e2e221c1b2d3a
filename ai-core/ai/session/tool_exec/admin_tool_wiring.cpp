#include "ai/session/tool_exec/admin_tool_wiring.hpp"

#include "ai/config_store/config_store.hpp"
#include "ai/permissions/channel_origin.hpp"
#include "ai/permissions/permission_category.hpp"
#include "ai/permissions/tool_disclosure.hpp"
#include "ai/permissions/tool_grants.hpp"
#include "ai/session/persona_fields.hpp"
#include "ai/tool_catalog/execute/access_request_tools.hpp"
#include "ai/tool_catalog/execute/self_config_tools.hpp"
#include "ai/tool_catalog/execute/session_marker_tools.hpp"
#include "ai/tools/self_config/profile_edits.hpp"
#include "ai/tools/self_config/self_config_plan.hpp"
#include "ai/tools/self_config/value_path.hpp"
#include "base/error.hpp"
#include "memory/state_notes.hpp"

namespace zelt::session {

namespace {

permissions::SessionGrants grants_of(const std::set<std::string>* session) {
  permissions::SessionGrants grants;
  if (session) grants.insert(session->begin(), session->end());
  return grants;
}

}  // namespace

tools::AdminToolServices builtin_admin_tool_services() {
  tools::AdminToolServices services;
  services.load_config = [] { return config_store::current_ai_config(); };
  services.update_config = [](const tools::ConfigChange& change) -> std::expected<void, std::string> {
    auto updated = config_store::update_ai_config([&](config::AiConfig& config) -> Result<void> {
      if (auto changed = change(config); !changed) return std::unexpected(Error(std::move(changed.error())));
      return {};
    });
    if (!updated) return std::unexpected(std::move(updated.error().message));
    return {};
  };
  // The self-configuration operations change the record; the tool bodies save it.
  services.get_value = [](const config::AiConfig& config, std::string_view path) {
    return tools::value_preview(tools::self_config_get_value(config, path));
  };
  services.set_value = tools::update_self_config_value;
  services.parse_config_plan = tools::parse_config_plan;
  services.apply_config_plan = tools::apply_self_config_change;
  services.rollback_config = [](config::AiConfig& config, const nlohmann::json& arguments,
                                bool preview) -> tools::ConfigOutcome {
    if (!preview) return tools::rollback_self_config_plan(config, arguments);
    auto text = tools::preview_config_rollback(config, arguments);
    if (!text) return std::unexpected(std::move(text.error()));
    return tools::ConfigAnswer{std::move(*text), {}};
  };
  services.save_agent_profile = tools::save_custom_agent;
  services.delete_agent_profile = tools::delete_custom_agent;
  services.set_agent_soul_field = update_agent_soul_field;
  services.set_api_profile_field = tools::update_api_profile_field;
  services.install_default_soul = [](config::AiConfig& config, std::string_view agent_id) {
    store_builtin_persona(config.agent_init, agent_id, config.prompt_language);
  };
  // The self-evolution candidates (`propose_config_candidate`, `propose_soul_candidate`,
  // `propose_soul_reset_candidate`) belong to the engine above the session: the program adds them
  // at start-up.
  services.category_names = [] {
    return std::vector<std::string>(permissions::kPermissionCategories.begin(), permissions::kPermissionCategories.end());
  };
  services.policy_category = [](std::string_view policy) { return permissions::normalize_permission_category(policy); };
  services.category_label = [](std::string_view category) -> std::optional<std::string> {
    if (auto label = permissions::permission_category_label(category)) return std::string(*label);
    return std::nullopt;
  };
  services.category_followup = [](std::string_view category) {
    return std::string(permissions::permission_grant_hint(category));
  };
  services.permission_set_has = [](const config::PermissionSet& set, std::string_view category,
                                   const std::set<std::string>* session) {
    const auto grants = grants_of(session);
    return permissions::permission_set_has(set, category, &grants);
  };
  services.list_permission_categories = [](const config::PermissionSet& set, const std::set<std::string>* session) {
    const auto grants = grants_of(session);
    return permissions::permission_status_text(set, &grants);
  };
  services.current_channel_origin = [] { return permissions::current_channel_origin(); };
  // A tool already open (granted, or disclosed to the agent) needs no request.
  services.stored_grant_scope = [](std::string_view tool) { return permissions::stored_tool_grant_scope(tool); };
  services.usable_without_grant = [](const config::AiConfig& config, std::string_view agent_id, std::string_view tool) {
    return permissions::is_tool_disclosed(permissions::disclosure_facts(config), agent_id, tool);
  };
  // A configuration change is kept as a state note (memory, work log, the project's ledger).
  services.write_memory_note = [](const std::optional<std::string>& project_root, std::string_view agent_id,
                                  std::string_view category, std::string_view text) {
    std::optional<std::filesystem::path> root;
    if (project_root) root = std::filesystem::path(*project_root);
    memory::record_state_note(root, agent_id, category, text);
  };
  return services;
}

void install_admin_tools() {
  tools::install_admin_tool_services(builtin_admin_tool_services());
  tools::register_session_marker_tool_bodies();
  tools::register_self_config_tool_bodies();
  tools::register_access_request_tool_bodies();
}

}  // namespace zelt::session
