// The Extensions page: what the agent can be extended with, all through the agent's API at once
// (one request per action, none through the configuration document): the toolbar (reload tools,
// reconnect MCP, synchronise workflows, refresh), the market's plugins with their install buttons
// and an install by id or address, the installed workflows and MCP packs with an install from an
// address or a path, the plugin signature and market settings, and the trusted public keys. The
// two agent replies are cached until an action, the refresh button or a new connection empties
// them; every outcome goes to the page's status line. The panel sends typed sources trimmed and
// otherwise unchanged; judging them is the agent's. GUI thread only; requests block the frame.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zelt::panel {

struct ConfigPageContext;

struct ExtensionsPageState {
  std::string ext_status;           // the latest outcome, shown at the bottom
  std::string ext_plugin_source;    // plugin id or address
  std::string ext_workflow_source;  // workflow address or local path
  std::string ext_pack_source;      // MCP pack address or local path
  std::string ext_market_url;       // edit buffer of the market address
  bool ext_require_signed = false;
  bool ext_settings_loaded = false;  // the two values above were taken from the agent once
  std::string ext_new_key;           // a trusted public key (hexadecimal) to add
  std::optional<nlohmann::json> ext_overview;      // GET /api/extensions
  std::optional<nlohmann::json> ext_trusted_keys;  // GET /api/plugins/trusted-keys

  // After a reconnection: both replies are read again from the new agent.
  void forget_agent();
};

void draw_extensions_page(ConfigPageContext& context, ExtensionsPageState& state);

}  // namespace zelt::panel
