// What the self-configuration, administrative and access-request tools take from the subsystems
// above the tool layer (the configuration store, the self-configuration operations, the memory
// store, the permission categories and grants), as one set of function slots installed at
// start-up. An empty slot is what a build without that subsystem does: the body that needs it
// counts as unregistered (its road's fallback answers honestly), an optional step is skipped.
//
// The self-configuration operations change the record they are given and never save: the tool
// runs the operation inside `update_config`, which loads, changes and saves the global file under
// its lock, so a change another process makes meanwhile is kept.
//
// Thread-safety: install at start-up (tests install and reset); readers take a snapshot.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/tool_catalog/registry/grant_scope.hpp"

namespace zelt::tools {

// A text answer or an error text.
using TextOutcome = std::expected<std::string, std::string>;

// A self-configuration operation's reply and the line the tool logs once the record is saved
// (empty: nothing to log).
struct ConfigAnswer {
  std::string reply;
  std::string log_line;
};
using ConfigOutcome = std::expected<ConfigAnswer, std::string>;

// One change of a configuration plan.
struct ConfigPlanChange {
  std::string path;
  nlohmann::json value;
};

// A change of the configuration record it is given; its error leaves the file as it was.
using ConfigChange = std::function<std::expected<void, std::string>(config::AiConfig&)>;

struct ConfigPlan {
  std::string summary;
  std::vector<ConfigPlanChange> changes;
};

struct AdminToolServices {
  // ---- Configuration store ----
  // The current configuration, loaded afresh (the server's provider when installed).
  std::function<config::AiConfig()> load_config;
  // Loads the global configuration afresh, runs `change` on it and saves the result through the
  // process-wide saver, all under the file's lock. An error of `change` saves nothing and comes
  // back as it is; else the lock's, the load's or the save's error text.
  std::function<std::expected<void, std::string>(const ConfigChange& change)> update_config;

  // ---- Self-configuration operations (each changes only the record it is given) ----
  // The displayed value at a dotted path.
  std::function<std::string(const config::AiConfig&, std::string_view path)> get_value;
  // Sets the value at a dotted path, validated and audited; its reply or error.
  std::function<ConfigOutcome(config::AiConfig&, std::string_view path, const nlohmann::json& value)> set_value;
  // Reads a plan from the call's arguments (summary, at most 20 changes).
  std::function<std::expected<ConfigPlan, std::string>(const nlohmann::json& arguments)> parse_config_plan;
  // Applies the plan of the arguments; its reply or error.
  std::function<ConfigOutcome(config::AiConfig&, const nlohmann::json& arguments)> apply_config_plan;
  // Rolls the configuration back as the arguments ask; the preview of it (nothing to log) when
  // `preview` is set.
  std::function<ConfigOutcome(config::AiConfig&, const nlohmann::json& arguments, bool preview)> rollback_config;
  // Creates or updates a custom agent (id, name, description, system prompt, API id).
  std::function<ConfigOutcome(config::AiConfig&, std::string_view agent_id, std::string_view name,
                              std::string_view description, std::string_view system_prompt, std::string_view api_id)>
      save_agent_profile;
  std::function<ConfigOutcome(config::AiConfig&, std::string_view agent_id)> delete_agent_profile;
  // Sets one field of the agent's persona.
  std::function<ConfigOutcome(config::AiConfig&, std::string_view agent_id, std::string_view field,
                              std::string_view value)>
      set_agent_soul_field;
  // Sets one field of an API profile.
  std::function<ConfigOutcome(config::AiConfig&, std::string_view profile_id, std::string_view field,
                              std::string_view value)>
      set_api_profile_field;
  // A configuration change as a self-evolution candidate (taken while `self_evolution.enabled`);
  // the candidate saves by itself, outside the configuration lock. Empty: refused, nothing written.
  std::function<TextOutcome(const config::AiConfig&, std::string_view path, const nlohmann::json& value)>
      propose_config_candidate;
  // A persona field change as a self-evolution candidate, likewise.
  std::function<TextOutcome(const config::AiConfig&, std::string_view agent_id, std::string_view field,
                            std::string_view value)>
      propose_soul_candidate;
  // The soul reset as a self-evolution candidate, likewise.
  std::function<TextOutcome(const config::AiConfig&, std::string_view agent_id)> propose_soul_reset_candidate;
  // Puts the built-in persona of the agent in the prompt language in place.
  std::function<void(config::AiConfig&, std::string_view agent_id)> install_default_soul;

  // ---- Memory store ----
  // Records a state note of `category` for the agent in the memory of the project (none: the
  // global memory).
  std::function<void(const std::optional<std::string>& project_root, std::string_view agent_id,
                     std::string_view category, std::string_view text)>
      write_memory_note;

  // ---- Permission categories and grants ----
  // The category keys, in the order of every listing.
  std::function<std::vector<std::string>()> category_names;
  // The category key of a requested policy name.
  std::function<std::optional<std::string>(std::string_view policy)> policy_category;
  std::function<std::optional<std::string>(std::string_view category)> category_label;
  std::function<std::string(std::string_view category)> category_followup;
  // Whether the category is on persistently or for this session.
  std::function<bool(const config::PermissionSet&, std::string_view category, const std::set<std::string>* session)>
      permission_set_has;
  // The listing of `list_security_policies`.
  std::function<std::string(const config::PermissionSet&, const std::set<std::string>* session)>
      list_permission_categories;
  // The scope of a stored grant of the canonical tool.
  std::function<std::optional<GrantScope>(std::string_view canonical_tool)> stored_grant_scope;
  // True when the agent can use the tool without a grant.
  std::function<bool(const config::AiConfig&, std::string_view agent_id, std::string_view canonical_tool)>
      usable_without_grant;
  // The origin of the remote chat channel the calling session serves; none for local sessions.
  std::function<std::optional<std::string>()> current_channel_origin;
};

// Replaces the installed services (an empty set resets every slot).
void install_admin_tool_services(AdminToolServices services);

// The installed services; never null.
std::shared_ptr<const AdminToolServices> admin_tool_services();

}  // namespace zelt::tools
