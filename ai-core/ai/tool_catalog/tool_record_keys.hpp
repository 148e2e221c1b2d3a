// The keys of the tool-call records kept with conversations and session state (`ToolCall` and
// the `FunctionCall` it names) and of the skill catalogue's `Skill`, in field order: the element
// order of each record's array form and the order in which missing keys are checked. The records
// themselves are declared with the record engine by their owners (the provider client for tool
// calls, the skill catalogue for skills); those declarations must list exactly these keys, and
// readers that match keys without the engine (the skill file reader) use the matchers here.
//
// Every matcher gives the 0-based position of its key, or the table's size for any other key
// ("other", skipped with its value). Exact whole-text comparison, case included; never fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zelt::tools {

inline constexpr std::array<std::string_view, 3> kToolCallKeys{"id", "type", "function"};

inline constexpr std::array<std::string_view, 3> kFunctionCallKeys{"name", "arguments", "thought_signature"};

inline constexpr std::array<std::string_view, 9> kSkillKeys{
    "id",   "name",    "description", "system_prompt", "auto_allow_tools", "recommended_agents",
    "enabled", "tags", "source_path"};

std::size_t tool_call_field_from_str(std::string_view key);
std::size_t function_call_field_from_str(std::string_view key);
std::size_t skill_field_ident(std::string_view key);

}  // namespace zelt::tools
