// The names of the user's own custom tools (those of custom_tools.json in the data directory's
// `ai` folder that no plugin brought), for the read-only actions of the self-evolution tool.
#pragma once

#include <string>
#include <vector>

namespace zelt::self_evolution {

// In file order: items whose `source` text starts with "plugin:" and items without a text `name`
// are passed over. A missing, unreadable or unparsable file, or one that is not a JSON array,
// gives no names.
std::vector<std::string> own_custom_tool_names();

}  // namespace zelt::self_evolution
