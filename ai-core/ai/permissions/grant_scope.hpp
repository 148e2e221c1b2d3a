// How far a tool opened by the user reaches; the tool registry holds the enumeration because the
// turn grant list it keeps per thread carries it.
#pragma once

#include "ai/tool_catalog/registry/grant_scope.hpp"

namespace zelt::permissions {

using tools::GrantScope;

}  // namespace zelt::permissions
