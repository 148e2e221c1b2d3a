// Which tool calls can destroy data, so that a checkpoint is taken right before they run: a
// recursive delete, a hard reset, a raw database statement, a write outside the project and the
// like. A deliberately wide net: a needless checkpoint costs little, a missing one costs the data.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelt::checkpoints {

// True when the lower-cased command holds one of the destructive patterns, or both "find " and
// "-delete".
bool is_destructive_command(std::string_view command);

// By tool name: "bg_shell" starts (an absent action counts as a start), "database" "execute",
// "write_file" with a non-blank "why_outside", and the shell tools by their command.
bool is_destructive_tool_call(std::string_view tool, const nlohmann::json& arguments);

}  // namespace zelt::checkpoints
