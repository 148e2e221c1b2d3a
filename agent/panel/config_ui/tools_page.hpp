// The Tools page: the agent's tool catalogue (loaded by the page host, never by the page), the task
// settings with the workflow table, the definition-of-done, delegation and terminal, and hook
// sections (closed at first and untouched while closed), the per-tool permission overrides, the MCP
// servers with one editor per entry, and the browser settings. Every drawn control writes its
// member of the configuration document back each frame, except the intent classifier, which is
// written only when toggled; the document reaches the agent through the save rows. GUI thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zelt::panel {

struct AgentClient;
struct ConfigPageContext;

// What the page keeps between frames (a member of the application object).
struct ToolsPageState {
  std::optional<nlohmann::json> tool_catalogue;  // the reply of GET /api/tools
  std::string tool_catalogue_error;              // why it could not be read
  std::string tool_filter_text;                  // filter of the overrides list
  std::string new_tool_name;                     // the new override's name field

  // After a reconnection: the catalogue is read again from the new agent.
  void forget_agent();
};

// The page host's part: while the catalogue is absent and no error stands, one GET /api/tools; a
// failure keeps its text (and no request is made again until `forget_agent`).
void ensure_tool_catalogue(const AgentClient& client, ToolsPageState& state);

void draw_tools_page(ConfigPageContext& context, ToolsPageState& state);

// One MCP server entry of `task.mcp.servers` at `index` (counted over all entries), edited in
// place: a header "#n" with a delete button (which sets `pending_delete`), then name, command,
// arguments (split at runs of white space), URL, masked bearer token, transport and 1..8 parallel
// calls. Every member is written back each frame.
void mcp_server_editor(bool english, std::size_t index, std::optional<std::size_t>& pending_delete,
                       nlohmann::json& entry);

// The entry the add button appends.
nlohmann::json new_mcp_server();

}  // namespace zelt::panel
