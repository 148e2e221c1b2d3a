// The built-in tool catalogue: the fixed table of the 69 tools the system can offer a model, in
// catalogue order. Every list of tool definitions and every list of tool names shows the
// catalogue's tools in this order, and lookups by name scan it in this order.
#pragma once

#include <cstddef>
#include <span>

#include "ai/tool_catalog/registry/tool_def.hpp"

namespace zelt::tools {

inline constexpr std::size_t kBuiltinToolCount = 69;

// The catalogue, valid until the process ends. The first call builds it (concurrent first callers
// wait for that one build); every later call returns the same entries without taking a lock.
// Any thread.
std::span<const ToolDef> builtin_tool_catalog();

// How many times this process has built the catalogue: 0 before the first use, 1 after.
std::size_t builtin_tool_catalog_builds();

}  // namespace zelt::tools
