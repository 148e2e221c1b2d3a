// The Souls page: the agents the user can talk to. It lists the built-in agents (less the hidden
// ones) and the custom agents, hides and restores built-ins, adds and deletes custom agents, edits
// a custom agent's name, description and system prompt, the selected agent's capabilities, the
// global user context and the agent's soul, and fetches an agent's default soul from the agent.
// The document is edited in place; nothing reaches the agent before a save. GUI thread only; the
// default-soul requests block the frame.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zelt::panel {

struct ConfigPageContext;

// What the page keeps between frames (a member of the application object).
struct SoulsPageState {
  std::string selected_agent_id = "assistant";
};

// The agents of one frame: the built-in ids in their order less those in
// `hidden_builtin_agent_ids`, then each custom agent with a text id not yet listed. Makes both
// members arrays when they are missing or of another kind.
std::vector<std::string> souls_agent_list(nlohmann::json& document);

// The id of a new custom agent: "custom_{n}" for the smallest n from the number of custom agents
// plus one whose id no agent object uses yet.
std::string next_custom_agent_id(const nlohmann::json& custom_agents);

void draw_souls_page(ConfigPageContext& context, SoulsPageState& state);

}  // namespace zelt::panel
