// The page host: the body of the page chosen in the top row, drawn every frame. Configuration
// pages get the configuration document (loaded from the agent the first time one is shown, and
// until a load succeeds) through a `ConfigPageContext`. `config_save_reload_bar` is the save and
// reload row the configuration pages share.
// GUI thread only; agent requests block the frame.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "agent/panel/api/agent_client.hpp"

namespace zelt::panel {

struct PanelApp;
struct PanelSettings;

// What a configuration page receives for one call: a copy of the client and the state it edits.
struct ConfigPageContext {
  AgentClient client;
  nlohmann::json& config_doc;
  PanelSettings& settings;
  std::string& config_status;
  std::size_t& selected_api_profile;
  std::string& test_result;
  bool is_english = true;
};

ConfigPageContext config_page_context(PanelApp& app);

// Draws the body of `app.current_page`.
void draw_page(PanelApp& app);

// The save and reload buttons and the status line. Save sends the whole document; reload
// replaces it (unsaved edits dropped); failures change only the status.
void config_save_buttons(bool english, nlohmann::json& document, std::string& status, const AgentClient& client);
void config_save_reload_bar(bool english, nlohmann::json& document, std::string& status, const AgentClient& client);

}  // namespace zelt::panel
