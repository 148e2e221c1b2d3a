// The built-in organisations a project starts from: `software-factory` (a software team),
// `research-desk` (research with sources and dates, no trading) and `trading-desk` (paper or test
// network trading with one execution role, a ticket per order and a budget). Each is a complete
// definition that passes validation as built; an organisation made from one is an independent
// copy. Pure; any thread.
#pragma once

#include <vector>

#include "ai/agent_org/org_definition.hpp"

namespace zelt::agent_org {

// The three presets in the order software-factory, research-desk, trading-desk, freshly built on
// every call (the caller owns them), each role's tools with its supplementary tools appended.
std::vector<OrgDefinition> org_preset_catalog();

}  // namespace zelt::agent_org
