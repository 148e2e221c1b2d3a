// `batch_tools`: several read-only calls in one. Each call goes through dispatch_tool_call_guarded,
// so it passes the same gates as a call of its own; a call of a tool that may not run in a batch
// (is_batchable_tool) is refused in its slot and the others still run. Runs on the caller's thread.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools::builtin {

// Argument `calls`: a non-empty array of {tool, arguments}. The answer lists every slot in order,
// "[n] tool" then its output or its error text.
std::expected<std::string, std::string> batch_tools(const nlohmann::json& arguments, const ToolContext& context);

}  // namespace zelt::tools::builtin
