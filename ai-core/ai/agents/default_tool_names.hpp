// Where the built-in agent prompts take their tool list from: the names of the tool catalogue's
// Core and Standard tools, in catalogue order, joined with ", ". The catalogue lives above this
// library and installs itself as the source once at start; until a source is installed the list is
// empty (this build knows no catalogue), never a made-up one. Any thread.
#pragma once

#include <functional>
#include <string>

namespace zelt::agents {

using ToolNamesSource = std::function<std::string()>;

// Fills the process-wide source once; a later call, and an empty function, change nothing.
void install_default_tool_names_source(ToolNamesSource source);

// The installed source's text, asked anew on every call; the empty text while none is installed.
std::string default_tool_names_text();

}  // namespace zelt::agents
