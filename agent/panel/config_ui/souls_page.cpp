#include "agent/panel/config_ui/souls_page.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/panel/app/page_host.hpp"
#include "agent/panel/config_ui/agent_capability_editor.hpp"
#include "agent/panel/config_ui/choice_lists.hpp"
#include "agent/panel/config_ui/fields.hpp"
#include "agent/panel/config_ui/json_cfg.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/widgets.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

constexpr std::array<std::string_view, 4> kBuiltinAgents = {"assistant", "editor", "developer", "ops"};

bool is_builtin(std::string_view id) {
  return std::find(kBuiltinAgents.begin(), kBuiltinAgents.end(), id) != kBuiltinAgents.end();
}

bool holds_text(const json& array, std::string_view text) {
  return std::any_of(array.begin(), array.end(), [&](const json& item) { return item.is_string() && item == text; });
}

bool has_text_id(const json& agent, std::string_view id) {
  if (!agent.is_object()) return false;
  const auto it = agent.find("id");
  return it != agent.end() && it->is_string() && *it == id;
}

// `agent_init.agents.<id>` when it is an object, found without creating anything.
json* soul_of(json& document, const std::string& id) {
  const auto init = document.find("agent_init");
  if (init == document.end() || !init->is_object()) return nullptr;
  const auto agents = init->find("agents");
  if (agents == init->end() || !agents->is_object()) return nullptr;
  const auto soul = agents->find(id);
  return soul != agents->end() && soul->is_object() ? &*soul : nullptr;
}

void set_soul(json& document, const std::string& id, json soul) {
  json_entry_mut(json_entry_mut(document, "agent_init"), "agents")[id] = std::move(soul);
}

void agent_select_row(ConfigPageContext& c, SoulsPageState& s, const std::vector<std::string>& agents, bool builtin,
                      bool hidden) {
  const bool en = c.is_english;
  json& doc = c.config_doc;
  ui::label(localized_text(en, "agent-config-agents-edit"));
  ui::same_line();
  std::vector<ui::ComboEntry> entries;
  for (const std::string& id : agents) entries.push_back({agent_display_name(en, doc, id), id == s.selected_agent_id});
  const int picked = ui::combo("setup_agent", agent_display_name(en, doc, s.selected_agent_id), entries);
  if (picked >= 0) s.selected_agent_id = agents[static_cast<std::size_t>(picked)];
  ui::same_line();

  if (builtin && hidden) {
    if (ui::button(localized_text(en, "agent-config-agents-restore-builtin"), "restore_builtin"))
      remove_string_values(json_array_entry_mut(doc, "hidden_builtin_agent_ids"), s.selected_agent_id);
  } else if (builtin) {
    if (ui::button(localized_text(en, "agent-config-agents-hide-builtin"), "hide_builtin")) {
      json_array_entry_mut(doc, "hidden_builtin_agent_ids").push_back(s.selected_agent_id);
      s.selected_agent_id = "assistant";
    }
  } else if (ui::button(localized_text(en, "agent-config-agents-delete-custom"), "delete_custom")) {
    // The agent's soul and capabilities stay, so a re-added agent of that id finds them again.
    remove_objects_by_id(json_array_entry_mut(doc, "custom_agents"), s.selected_agent_id);
    s.selected_agent_id = "assistant";
  }
  ui::same_line();

  if (ui::button(localized_text(en, "agent-config-agents-add"), "add_agent")) {
    json& custom = json_array_entry_mut(doc, "custom_agents");
    const std::string id = next_custom_agent_id(custom);
    const std::string n = id.substr(std::string_view("custom_").size());
    custom.push_back(json{{"description", localized_text(en, "agent-config-agents-new-description")},
                          {"id", id},
                          {"name", localized_text_args(en, "agent-config-agents-new-name", {{"n", n}})},
                          {"system_prompt", localized_text(en, "agent-config-agents-new-prompt")}});
    s.selected_agent_id = id;
  }
  ui::same_line();

  if (ui::button(localized_text(en, "agent-config-agents-restore-default-soul"), "restore_default_soul")) {
    auto soul = api_get_soul_default(c.client, s.selected_agent_id);
    if (soul) {
      set_soul(doc, s.selected_agent_id, *std::move(soul));
      c.config_status = localized_text(en, "agent-config-agents-soul-restored");
    } else {
      c.config_status =
          localized_text_args(en, "agent-config-agents-soul-load-failed", {{"error", soul.error().message}});
    }
  }
}

void soul_editor(bool en, json& soul) {
  json_text_field(soul, "display_name", localized_text(en, "agent-config-agents-display-name"), false);
  json_text_field(soul, "role_description", localized_text(en, "agent-config-agents-role-description"), false);
  choice_member_row(en, choices::kAgentTone, soul, "tone");
  json_multiline_field(soul, "soul", localized_text(en, "agent-config-agents-soul"), 5);
  json_multiline_field(soul, "operating_rules", localized_text(en, "agent-config-agents-rules"), 4);
  json_multiline_field(soul, "user_context", localized_text(en, "agent-config-agents-user-context"), 3);
  json_multiline_field(soul, "custom_instructions", localized_text(en, "agent-config-agents-custom-instructions"), 3);
  json_bool_checkbox(soul, "customized", localized_text(en, "agent-config-agents-customized"), false);
}

}  // namespace

std::vector<std::string> souls_agent_list(json& document) {
  const json& hidden = json_array_entry_mut(document, "hidden_builtin_agent_ids");
  const json& custom = json_array_entry_mut(document, "custom_agents");
  std::vector<std::string> agents;
  for (const std::string_view id : kBuiltinAgents)
    if (!holds_text(hidden, id)) agents.emplace_back(id);
  for (const json& agent : custom) {
    if (!agent.is_object()) continue;
    const auto id = agent.find("id");
    if (id == agent.end() || !id->is_string()) continue;
    const std::string text = id->get<std::string>();
    if (std::find(agents.begin(), agents.end(), text) == agents.end()) agents.push_back(text);
  }
  return agents;
}

std::string next_custom_agent_id(const json& custom_agents) {
  // Counting alone would give a second agent the id of one still listed after a deletion, and
  // the delete button removes every agent of an id.
  const std::size_t count = custom_agents.is_array()
                                ? static_cast<std::size_t>(std::count_if(custom_agents.begin(), custom_agents.end(),
                                                                         [](const json& a) { return a.is_object(); }))
                                : 0;
  for (std::size_t n = count + 1;; ++n) {
    std::string id = fmt::format("custom_{}", n);
    const bool used = custom_agents.is_array() && std::any_of(custom_agents.begin(), custom_agents.end(),
                                                              [&](const json& a) { return has_text_id(a, id); });
    if (!used) return id;
  }
}

void draw_souls_page(ConfigPageContext& c, SoulsPageState& s) {
  const bool en = c.is_english;
  json& doc = c.config_doc;
  if (!doc.is_object()) doc = json::object();

  const std::vector<std::string> agents = souls_agent_list(doc);
  if (agents.empty()) s.selected_agent_id = "assistant";
  else if (std::find(agents.begin(), agents.end(), s.selected_agent_id) == agents.end())
    s.selected_agent_id = agents.front();
  const bool builtin = is_builtin(s.selected_agent_id);
  const bool hidden = holds_text(json_array_entry_mut(doc, "hidden_builtin_agent_ids"), s.selected_agent_id);

  ui::heading(localized_text(en, "agent-config-agents-title"));
  ui::hint(localized_text(en, "agent-config-agents-hint"));
  agent_select_row(c, s, agents, builtin, hidden);

  if (!builtin) {
    ui::separator();
    ui::heading(localized_text(en, "agent-config-agents-custom-info"));
    json& custom = json_array_entry_mut(doc, "custom_agents");
    const auto agent = std::find_if(custom.begin(), custom.end(),
                                    [&](const json& a) { return has_text_id(a, s.selected_agent_id); });
    if (agent != custom.end()) {
      json_text_field(*agent, "name", localized_text(en, "agent-config-field-name"), false);
      json_text_field(*agent, "description", localized_text(en, "agent-config-agents-description"), false);
      json_multiline_field(*agent, "system_prompt", "System Prompt", 4);
    }
  }

  ui::separator();
  agent_capability_editor(en, doc, s.selected_agent_id);
  ui::separator();

  json_multiline_field(json_entry_mut(doc, "agent_init"), "global_user_context",
                       localized_text(en, "agent-config-agents-global-user-context"), 3);

  if (soul_of(doc, s.selected_agent_id) == nullptr) {
    ui::hint(localized_text(en, "agent-config-agents-using-builtin"));
    if (ui::button(localized_text(en, "agent-config-agents-load-default-to-editor"), "load_default_soul")) {
      // A failure leaves the page as it was, without a message.
      if (auto soul = api_get_soul_default(c.client, s.selected_agent_id)) set_soul(doc, s.selected_agent_id, *soul);
    }
  }
  if (json* soul = soul_of(doc, s.selected_agent_id)) soul_editor(en, *soul);

  ui::vertical_space(8);
  config_save_reload_bar(en, doc, c.config_status, c.client);
}

}  // namespace zelt::panel
