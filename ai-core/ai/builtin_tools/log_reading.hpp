// The log reading tool (`read_logs`): the newest lines of the agent's own run log or of the IDE
// chat audit log, optionally only those holding a filter text (compared without case), within a
// 48000-byte budget and under a header naming the file, its size and the match count.
// Any thread; reads the log files only.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace zelt::tools::builtin {

// The lines of the tail that are looked at, and the bytes of lines shown at most.
inline constexpr std::size_t kLogTailLines = 5000;
inline constexpr std::size_t kLogOutputBudget = 48000;

// Arguments: `file` "main" (default) or "chat", exact; `lines` unsigned (0 → 1, above 500 → 500,
// otherwise 100); `filter` a trimmed string. A result text, or the unknown-log text.
std::expected<std::string, std::string> read_log_tool(const nlohmann::json& arguments);

}  // namespace zelt::tools::builtin
