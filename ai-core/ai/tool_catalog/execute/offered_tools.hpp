// The tools offered to a model are the tools that run: a catalogue tool is offered only while the
// tool body table holds a body (with its services present) for it, and an action tool only with
// the actions that have one. Later subsystems need only register their bodies to be offered.
// Reads the body table; any thread; no failure.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "ai/config/tool_tier.hpp"

namespace zelt::tools {

// Trims `list` (provider definitions, as tool_def_lists.hpp builds them): a catalogue tool whose
// dispatch names (tool_def_lookup.hpp) have no body on either road is removed; of a kept tool's
// `action` enumeration the values without a body are removed, and the tool with them when none is
// left. Custom tools and definitions without a name stay (custom tools run through their own
// runner). Keeps the order of what it keeps; a list that is no array is left alone.
void keep_tools_with_bodies(nlohmann::json& list);

// The names of the catalogue tools of tier at most `max_tier` that keep_tools_with_bodies keeps,
// in catalogue order, joined by ", "; the tool list the built-in agents' prompts name.
std::string running_tool_names_up_to_tier(config::ToolTier max_tier);

}  // namespace zelt::tools
